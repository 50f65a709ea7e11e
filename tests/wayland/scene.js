// Reads weston's scene graph (its debug stream's text): the output's box,
// and where the compositor shows the app's window, or null while it shows it
// in no layer (minimised). Boxes are {x, y, right, bottom} in output pixels;
// a window's box includes the shadow GTK draws around a restored window.

const BOX = String.raw`position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)`;

function box(match) {
  const [x, y, right, bottom] = match.slice(1, 5).map(Number);
  return { x, y, right, bottom };
}

/** @param {string} scene @returns {{x: number, y: number, right: number, bottom: number}} */
export function outputBox(scene) {
  const match = new RegExp(String.raw`^Output 0 [^\n]*\n\s*${BOX}`, 'm').exec(scene);
  if (!match) throw new Error(`no output in weston's scene graph:\n${scene}`);
  return box(match);
}

/**
 * @param {string} scene
 * @param {string} appId the window's app id
 * @returns {{x: number, y: number, right: number, bottom: number} | null}
 */
export function windowBox(scene, appId) {
  const escaped = appId.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const match = new RegExp(String.raw`top-level window '[^']*' of ${escaped}, [^\n]*\n\s*${BOX}`).exec(scene);
  return match ? box(match) : null;
}

/** Whether `inner` lies within `outer`. */
export function within(inner, outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.right <= outer.right && inner.bottom <= outer.bottom;
}
