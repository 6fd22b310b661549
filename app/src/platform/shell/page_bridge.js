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

  // The last long reply to each command called without arguments, with the id
  // the shell gave it: the next reply may come as a change of it.
  const kept = new Map(); // command -> {id, text}
  const withoutArguments = (args) =>
    args !== null && typeof args === 'object' && !Array.isArray(args) && Object.keys(args).length === 0;

  // The JSON text of a reply: the text itself, or a reply to keep, whole or
  // as a change of the kept reply `held` (its start and end kept, the middle new).
  const replyText = (command, reply, held) => {
    if (typeof reply === 'string') return reply;
    let text = reply.text;
    if (reply.base !== undefined) {
      if (held === undefined || reply.base !== held.id) throw 'the shell changed a reply the page does not keep';
      text = held.text.slice(0, reply.prefix) + reply.middle + held.text.slice(held.text.length - reply.suffix);
    }
    kept.set(command, { id: reply.id, text });
    return text;
  };

  const invoke = (command, args = {}) => {
    const name = String(command);
    const held = withoutArguments(args) ? kept.get(name) : undefined;
    let message;
    try {
      message = JSON.stringify(held ? { command: name, args, held: held.id } : { command: name, args });
    } catch (error) {
      return Promise.reject(errorText(error));
    }
    return post(message).then(
      (reply) => JSON.parse(replyText(name, reply, held)),
      (error) => {
        throw errorText(error);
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
