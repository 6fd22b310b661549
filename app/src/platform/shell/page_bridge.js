// The page's side of the desktop shell, injected at document start into every
// page of the application's own scheme as `window.__TONWICK_SHELL__`. The
// shell wraps this text as a function of the window's label.
//
//   label                   the window's label ("main", "mini")
//   invoke(command, args)   a promise of the command's JSON result; rejected
//                           with the command's error text
//   listen(event, handler)  handler(payload text) for each event of that name;
//                           a promise of the function that ends the listening
//   channel(onMessage)      the id of a message channel to pass in a command's
//                           arguments; onMessage(JSON value) for each message
//
// The shell delivers events and channel messages through the two functions
// below, called with JSON-encoded arguments.
(label) => {
  'use strict';
  const handler = window.webkit.messageHandlers.tonwick;
  const post = handler.postMessage.bind(handler);
  const listeners = new Map(); // listener id -> {event, handler}
  const channels = new Map(); // channel id -> onMessage
  let nextChannel = 1;

  const errorText = (error) => (error instanceof Error ? error.message : String(error));

  // Values the shell sends as changes of one the page holds (kept_values.h):
  // kind -> (id -> value). A page holds the newest value of each kind, and
  // the values that calls still in flight named, until their replies came.
  const kept = new Map();
  const pins = new Map(); // id -> calls in flight that named it

  // Kept values are shared by every caller that gets them, and the next value
  // is built from them: nobody may change them.
  const deepFreeze = (value) => {
    if (typeof value !== 'object' || value === null || Object.isFrozen(value)) return value;
    Object.freeze(value);
    for (const member of Array.isArray(value) ? value : Object.values(value)) deepFreeze(member);
    return value;
  };

  const setMember = (object, name, value) => {
    if (name === '__proto__') Object.defineProperty(object, name, { value, enumerable: true, writable: true, configurable: true });
    else object[name] = value;
  };

  // The value that `change` makes of `held`; every unchanged part is taken from `held` as it is.
  const assemble = (held, change) => {
    if (change === 0) return held;
    if (Object.hasOwn(change, 'v')) return deepFreeze(change.v);
    if (Object.hasOwn(change, 'o')) {
      const object = {};
      for (const [name, member] of change.o) setMember(object, name, assemble(held[name], member));
      return Object.freeze(object);
    }
    const array = [];
    for (const item of change.a) {
      if (Array.isArray(item)) {
        for (let i = item[0]; i < item[0] + item[1]; i += 1) array.push(held[i]);
      } else {
        array.push(deepFreeze(item.v));
      }
    }
    return Object.freeze(array);
  };

  const heldIds = () => {
    const held = {};
    for (const [kind, values] of kept) held[kind] = [...values.keys()];
    return held;
  };

  const pin = (held, step) => {
    for (const ids of Object.values(held)) {
      for (const id of ids) pins.set(id, (pins.get(id) ?? 0) + step);
    }
  };

  // Lets go of the values that are neither the newest of their kind nor named by a call in flight.
  const prune = () => {
    for (const values of kept.values()) {
      const newest = Math.max(...values.keys());
      for (const id of values.keys()) {
        if (id !== newest && !(pins.get(id) > 0)) values.delete(id);
      }
    }
    for (const [id, count] of pins) if (count <= 0) pins.delete(id);
  };

  // The value of a kept value's reply: the whole value's text, or the text of its change from `base`.
  const keptValue = (kind, id, base, text) => {
    if (!kept.has(kind)) kept.set(kind, new Map());
    const values = kept.get(kind);
    let value;
    if (base === undefined) {
      value = deepFreeze(JSON.parse(text));
    } else {
      const held = values.get(base);
      if (held === undefined) throw 'the shell changed a value the page does not hold';
      value = id === base ? held : assemble(held, JSON.parse(text));
    }
    values.set(id, value);
    return value;
  };

  // The shell's reply, which comes as the handler's error message (page_bridge.h
  // says why): "=" and the result's JSON text; "~" and a kept value's kind, id
  // and base (empty for a whole value) on a line each, then its text; "!" and
  // the command's error text.
  const replyValue = (reply) => {
    const text = reply.slice(1);
    if (reply[0] === '=') return JSON.parse(text);
    if (reply[0] !== '~') throw reply[0] === '!' ? text : reply;
    const [kind, id, base] = text.split('\n', 3);
    const body = text.slice(kind.length + id.length + base.length + 3);
    return keptValue(kind, Number(id), base === '' ? undefined : Number(base), body);
  };

  const invoke = (command, args = {}) => {
    const name = String(command);
    const held = heldIds();
    let message;
    try {
      message = JSON.stringify(kept.size > 0 ? { command: name, args, held } : { command: name, args });
    } catch (error) {
      return Promise.reject(errorText(error));
    }
    pin(held, 1);
    const settle = () => {
      pin(held, -1);
      prune();
    };
    return post(message).then(
      () => {
        settle();
        throw 'the shell gave no reply';
      },
      (reply) => {
        try {
          return replyValue(errorText(reply));
        } finally {
          settle();
        }
      },
    );
  };

  const listen = (event, onEvent) =>
    invoke('plugin:event|listen', { event: String(event) }).then((id) => {
      listeners.set(id, { event: String(event), handler: onEvent });
      return () => {
        listeners.delete(id);
        return invoke('plugin:event|unlisten', { event: String(event), eventId: id });
      };
    });

  const channel = (onMessage) => {
    const id = nextChannel++;
    channels.set(id, onMessage);
    return id;
  };

  const deliverEvent = (event, payload) => {
    for (const listener of [...listeners.values()]) {
      if (listener.event === event) {
        try {
          listener.handler(payload);
        } catch (error) {
          console.error(error);
        }
      }
    }
  };

  const deliverMessage = (id, message) => {
    const onMessage = channels.get(id);
    if (onMessage) onMessage(message);
  };

  const shell = Object.freeze({ label, invoke, listen, channel });
  Object.defineProperty(window, '__TONWICK_SHELL__', { value: shell, enumerable: false });
  Object.defineProperty(window, '__TONWICK_SHELL_DELIVER__', {
    value: Object.freeze({ event: deliverEvent, message: deliverMessage }),
    enumerable: false,
  });
}
