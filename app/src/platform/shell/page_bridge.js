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

  const invoke = (command, args = {}) => {
    let message;
    try {
      message = JSON.stringify({ command: String(command), args });
    } catch (error) {
      return Promise.reject(errorText(error));
    }
    return post(message).then(
      (reply) => JSON.parse(reply),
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
