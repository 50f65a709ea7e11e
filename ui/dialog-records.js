// Reading the loosely shaped records the list service and the platform
// bridge hand to the dialogs.

/** @param {unknown} value @returns {value is Record<string, any>} */
export const isRecord = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

/** @param {unknown} value @returns {boolean} */
export const present = (value) => value != null && value !== '';

/** @param {any} store @returns {any} the platform bridge the store talks through */
export const platformOf = (store) => (store != null && store.platform != null ? store.platform : {});
