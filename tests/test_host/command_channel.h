#pragma once

// The test host's stand-in for the web UI and the desktop: JSON lines on
// standard input, each answered by one line on standard output.
//
//   {"id": 1, "command": "record_action", "args": {"action": "press"}, "window": "main"}
//       a page's command call through the shell, so through the real command table;
//       "args" defaults to {}, "window" to "main"
//   {"id": 2, "window_state": "main"}
//       {"exists", "visible", "focused", "minimized"} of that window
//   {"id": 3, "event": "close_requested", "window": "main"}
//       a window event ("close_requested", "destroyed", "focus_gained", "focus_lost",
//       "theme_changed" with "theme": "light" or "dark"), answered "allow" or "prevent"
//   {"id": 4, "emit": "mini-error", "window": "mini", "payload": "text"}
//       an event sent to that window's page ("payload" defaults to ""), answered null
//   {"id": 5, "dialog_answer": "/folder/take.mp3"}   or   {"id": 5, "dialog_answer": null}
//       the answer of the next file or folder dialog: that path, or null for the
//       user's cancel; answered null. Answers queue up in order; a dialog with
//       none queued is cancelled.
//   {"id": 6, "updater": {...}}, {"id": 7, "updater_release": true}, {"id": 8, "updater_state": true}
//       the scripted updater's script, the release of an install it holds, and
//       what it did (test_host/scripted_updater.h)
//
// Answers: {"id": ..., "result": ...} or {"id": ..., "error": "..."}. Requests
// are served one after another, in the order they arrive.

#include "platform/dialogs/fake_dialogs.h"
#include "platform/shell/fake_desktop_shell.h"
#include "test_host/scripted_updater.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "util/file_descriptor.h"
#include "util/json.h"

namespace tonwick {

// What the channel's requests reach.
struct ChannelTargets {
  FakeDesktopShell& shell;
  FakeDialogs& dialogs;
  ScriptedUpdater& updater;
};

// The answer line (without line end) to one request line.
std::string answer_channel_request(const ChannelTargets& targets, std::string_view line);

class CommandChannel {
 public:
  // Reads requests from `input` and writes the answers to `output` until
  // destroyed or the input ends; the end of the input leaves the program running.
  CommandChannel(ChannelTargets targets, int input, std::FILE* output);
  // Stops reading and waits for the request being served.
  ~CommandChannel();
  CommandChannel(const CommandChannel&) = delete;
  CommandChannel& operator=(const CommandChannel&) = delete;

 private:
  void run(std::stop_token stop);

  ChannelTargets targets_;
  int input_;
  std::FILE* output_;
  FileDescriptor wake_;
  std::jthread reader_;
};

}  // namespace tonwick
