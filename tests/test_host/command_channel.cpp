/*
 * Lets another process drive the fake desktop through lines of JSON, one request per line and one
 * answer line for each. A reader thread collects bytes from the input descriptor, cuts them into
 * lines and passes each to answer_channel_request, which parses it and lets serve() choose the
 * handler by the member that is present. Handlers return a JSON result or an error text, and this
 * becomes the "result" or "error" of the response, next to the request's id. The targets are used
 * on the reader thread, and destroying the channel wakes that thread so that it can end.
 */
#include "test_host/command_channel.h"

#include "util/json_reader.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>

namespace tonwick {
namespace {

// A request line longer than this is answered as invalid and skipped.
constexpr std::size_t kMaxLineBytes = 4 * 1024 * 1024;

using Answer = std::expected<Json, std::string>;

std::optional<WindowEventKind> event_kind(std::string_view name) {
  static const std::map<std::string_view, WindowEventKind> kinds = {
      {"close_requested", WindowEventKind::close_requested}, {"destroyed", WindowEventKind::destroyed},
      {"focus_gained", WindowEventKind::focus_gained},       {"focus_lost", WindowEventKind::focus_lost},
      {"theme_changed", WindowEventKind::theme_changed},     {"page_lost", WindowEventKind::page_lost},
      {"page_back", WindowEventKind::page_back},
  };
  const auto found = kinds.find(name);
  if (found == kinds.end()) return std::nullopt;
  return found->second;
}

// Requests that name no window mean "main".
std::string window_of(const Json& request) { return std::string(string_member(request, "window").value_or("main")); }

Answer call_command(FakeDesktopShell& shell, const Json& request, std::string_view command) {
  Json args = member_or_null(request, "args");
  if (args.is_null()) args = Json::object();
  std::optional<CommandReply> reply;
  // Runs on the channel's reader thread, where an escaping exception would end the whole process.
  // It is turned into an error answer instead.
  try {
    reply = shell.call(CommandCall{std::string(command), std::move(args), window_of(request)});
  } catch (const std::exception&) {
    return std::unexpected("the command ended without an answer");
  }
  // Three failures are kept apart: no such command, a command that answered with an error, and a
  // reply whose text is not JSON.
  if (!reply) return std::unexpected("unknown command: " + std::string(command));
  if (!*reply) return std::unexpected(reply->error());
  auto result = parse_json((*reply)->text());
  if (!result) return std::unexpected("the command answered no JSON: " + result.error());
  return *result;
}

Answer window_state(FakeDesktopShell& shell, std::string_view label) {
  const auto window = shell.window(label);
  // A window that does not exist is a normal answer, not an error, so a client can ask whether one
  // is gone.
  if (!window) return Json{{"exists", false}};
  return Json{{"exists", true},
              {"visible", window->visible},
              {"focused", window->focused},
              {"minimized", window->minimized}};
}

Answer fire_event(FakeDesktopShell& shell, const Json& request, std::string_view name) {
  const auto kind = event_kind(name);
  if (!kind) return std::unexpected("unknown event: " + std::string(name));
  // Any theme other than "dark", or none at all, counts as light.
  const WindowEvent event{.kind = *kind,
                          .system_theme = string_member(request, "theme") == "dark" ? WindowThemeKind::dark
                                                                                    : WindowThemeKind::light};
  return shell.fire(window_of(request), event) == CloseDecision::allow ? "allow" : "prevent";
}

// An event sent to a window's page, as the application sends them.
Answer emit_event(FakeDesktopShell& shell, const Json& request, std::string_view event) {
  const auto sent = shell.emit(window_of(request), event, string_member(request, "payload").value_or(""));
  if (!sent) return std::unexpected(sent.error());
  // A null result means success with nothing to tell; the response still gets its "result" member.
  return nullptr;
}

// The next dialog's answer: a path, or null for a cancel.
Answer queue_dialog_answer(FakeDialogs& dialogs, const Json& answer) {
  if (answer.is_null()) {
    dialogs.queue_answer(std::nullopt);
  } else if (answer.is_string()) {
    dialogs.queue_answer(std::filesystem::path(answer.get<std::string>()));
  } else {
    return std::unexpected("dialog_answer must be a path or null");
  }
  return nullptr;
}

Answer script_updater(ScriptedUpdater& updater, const Json& script) {
  if (auto scripted = updater.script(script); !scripted) return std::unexpected(scripted.error());
  return nullptr;
}

// The first member that matches decides, so a request with both "command" and "event" only runs
// the command. dialog_answer is looked up without regard to its type, because null is a valid
// value there and means a cancel.
Answer serve(const ChannelTargets& targets, const Json& request) {
  FakeDesktopShell& shell = targets.shell;
  if (const auto command = string_member(request, "command")) return call_command(shell, request, *command);
  if (const auto label = string_member(request, "window_state")) return window_state(shell, *label);
  if (const auto event = string_member(request, "event")) return fire_event(shell, request, *event);
  if (const auto event = string_member(request, "emit")) return emit_event(shell, request, *event);
  if (const Json* answer = find_member(request, "dialog_answer")) return queue_dialog_answer(targets.dialogs, *answer);
  if (const Json* script = find_member(request, "updater")) return script_updater(targets.updater, *script);
  if (member_is_true(request, "updater_release")) {
    targets.updater.release();
    return nullptr;
  }
  if (member_is_true(request, "updater_state")) return targets.updater.state();
  return std::unexpected("unknown request");
}

}  // namespace

std::string answer_channel_request(const ChannelTargets& targets, std::string_view line) {
  Json response = Json::object();
  auto request = parse_json(line);
  if (!request || !request->is_object()) {
    // Without a readable object there is no id to repeat, so the client gets null.
    response["id"] = nullptr;
    response["error"] = "invalid request: " + (request ? std::string("not an object") : request.error());
    return response.dump();
  }
  response["id"] = member_or_null(*request, "id");
  const Answer answer = serve(targets, *request);
  if (answer) {
    response["result"] = *answer;
  } else {
    response["error"] = answer.error();
  }
  return response.dump();
}

CommandChannel::CommandChannel(ChannelTargets targets, int input, std::FILE* output)
    : targets_(targets), input_(input), output_(output), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  // Started in the body, after the members in the initializer list are set, because run() uses the
  // descriptors at once.
  reader_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

CommandChannel::~CommandChannel() {
  // The stop request alone would not end a poll that waits without a timeout; the write makes
  // wake_ readable. The eventfd keeps its count, so the wake-up is not lost if the thread has not
  // reached poll yet.
  reader_.request_stop();
  const std::uint64_t one = 1;
  (void)!::write(wake_.get(), &one, sizeof(one));
}

void CommandChannel::run(std::stop_token stop) {
  std::string pending;
  std::array<char, 65536> chunk{};
  bool skipping = false;  // inside a line that was too long
  while (!stop.stop_requested()) {
    std::array<pollfd, 2> watched{{{input_, POLLIN, 0}, {wake_.get(), POLLIN, 0}}};
    if (::poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents != 0) return;
    const ssize_t got = ::read(input_, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    // Zero means the other side closed the input. That ends the thread, as a read error does.
    if (got <= 0) return;
    pending.append(chunk.data(), static_cast<std::size_t>(got));
    // One read may bring several requests or only part of one. After {"id":1}, a newline and
    // {"id": the first is answered and the last 6 bytes wait in pending for the next read.
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      // The first newline after an overlong line ends only its tail, which is dropped here while
      // the flag is reset. Empty lines get no answer.
      if (std::exchange(skipping, false) || line.empty()) continue;
      const std::string answer = answer_channel_request(targets_, line) + "\n";
      std::fputs(answer.c_str(), output_);
      // The client waits for this answer, which could otherwise stay in the stream's buffer.
      std::fflush(output_);
    }
    // Complete lines are already gone from pending, so only the unfinished one is measured. At
    // 4194304 bytes it is still kept; one byte more and it is dropped, which keeps the buffer from
    // growing without end.
    if (pending.size() > kMaxLineBytes) {
      pending.clear();
      skipping = true;
      std::fputs("{\"error\":\"invalid request: line too long\",\"id\":null}\n", output_);
      std::fflush(output_);
    }
  }
}

}  // namespace tonwick
