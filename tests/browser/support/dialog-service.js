// The routes of the sharing, public-link, attachment and account dialogs,
// added to the scripted account of service.js.

/**
 * Answers those routes from `window.__SERVICE__.extra`; everything else (and
 * any route the test scripted in `routes`) goes to the scripted account.
 * Runs inside the page, so it must not close over anything: it is sent as
 * source text.
 * @param {any} extra
 */
export function extendService(extra) {
  const page = /** @type {any} */ (window);
  const service = page.__SERVICE__;
  const harness = page.__VANTREL__;
  const data = {
    shares: [], links: [], attachments: [], storage: null, picked: null, savedPath: null, nextId: 500,
    ...extra,
  };
  service.extra = data;
  const reply = (body, status = 200) => ({ status, body: body === undefined ? null : structuredClone(body), etag: null });
  const byId = (list, id) => list.findIndex((record) => String(record.id) === id);

  /** @returns {any} the reply, or undefined when the harness answers */
  function route({ method, path, body }) {
    let match;
    if ((match = /^(shares|public-links)\/\?(todo|category)=(.+)$/.exec(path)) && method === 'GET') {
      const list = match[1] === 'shares' ? data.shares : data.links;
      return reply(list.filter((record) => String(record[match[2]]) === decodeURIComponent(match[3])));
    }
    if (method === 'POST' && path === 'shares/') {
      const share = { id: data.nextId++, person: '', status: 'waiting', invite_url: `https://pellory.app/invite/${data.nextId}`, ...body };
      data.shares.push(share);
      return reply(null, 201);
    }
    if (method === 'POST' && path === 'public-links/') {
      const link = { id: data.nextId++, url: `https://pellory.app/p/new-${data.nextId}`, is_active: true, show_completed: false, ...body };
      data.links.push(link);
      return reply(link, 201);
    }
    if ((match = /^(shares|public-links|attachments)\/([^/?]+)\/(rotate\/)?$/.exec(path))) {
      const list = { shares: data.shares, 'public-links': data.links, attachments: data.attachments }[match[1]];
      const index = byId(list, match[2]);
      if (index < 0) return reply({ detail: 'Not found.' }, 404);
      if (match[3] && method === 'POST') {
        list[index] = { ...list[index], url: `${list[index].url}-replaced` };
        return reply(list[index]);
      }
      if (method === 'PATCH') {
        list[index] = { ...list[index], ...body };
        return reply(null);
      }
      if (method === 'DELETE') {
        list.splice(index, 1);
        return reply(null, 204);
      }
    }
    if ((match = /^invitations\/([^/]+)\/(accept|decline)\/$/.exec(path)) && method === 'POST') {
      service.db.invitations = service.db.invitations.filter((invitation) => String(invitation.id) !== match[1]);
      return reply(null);
    }
    if ((match = /^todos\/([^/]+)\/attachments\/$/.exec(path)) && method === 'GET') {
      return reply(data.attachments.filter((attachment) => String(attachment.todo) === match[1]));
    }
    if (method === 'GET' && path.startsWith('attachments/storage/?todo=')) return reply(data.storage);
    if (method === 'PATCH' && path === 'auth/me/') {
      service.db.user = { ...service.db.user, ...body };
      return reply(service.db.user);
    }
    return undefined;
  }

  page.__VANTREL__ = Object.freeze({
    invoke: async (/** @type {string} */ command, /** @type {any} */ args = {}) => {
      const copy = structuredClone(args ?? {});
      if (command === 'list_request' && service.routes[`${copy.method} ${copy.path}`] === undefined && !service.db.offline) {
        const answer = route(copy);
        if (answer !== undefined) {
          service.calls.push({ command, args: copy });
          return answer;
        }
      }
      if (command === 'list_attachment_upload') {
        service.calls.push({ command, args: copy });
        if (data.picked === null) return null;
        if (typeof data.picked === 'object') return data.picked;
        const attachment = { id: data.nextId++, todo: copy.todoId, name: data.picked, size_bytes: 10 };
        data.attachments.push(attachment);
        return reply(attachment, 201);
      }
      if (command === 'list_attachment_download') {
        service.calls.push({ command, args: copy });
        return data.savedPath;
      }
      return harness.invoke(command, args);
    },
  });
}
