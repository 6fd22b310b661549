/*
 * Turns each HTTP request into a bundle file, a command's reply, a wait for events or the request
 * log. Requests enter through answer, which times and logs them around route. A command must first
 * pass refuse_foreign; it then goes to the later commands, the shell's own commands or the
 * program's table, and result_response shapes what comes back. mutex_ guards the log, the state of
 * each window and the values of each page, and is not held while a request waits for a reply or
 * for events.
 */
#include "test_host/ui_web_port.h"

#include "config/app_config.h"
#include "platform/shell/command_call.h"
#include "util/json_reader.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <string_view>
#include <vector>

namespace tonwick {
namespace {

// With its closing slash, a POST to plain "/command" does not match and gets 405.
constexpr std::string_view kCommandPrefix = "/command/";

HttpResponse json_response(std::string json) { return typed_response(200, "application/json", std::move(json)); }

HttpResponse error_response(int status, std::string text) { return text_response(status, std::move(text)); }

// The fallback is the same as in wait_for_events, so a page that names no window calls and listens
// under one label.
std::string window_label(const HttpRequest& request) {
  return std::string(request.header("x-tonwick-window").value_or("main"));
}

// Parameters may follow a semicolon, so "application/json;charset=utf-8" passes while
// "application/jsonp" and a missing header do not.
bool is_json_body(const HttpRequest& request) {
  const std::string_view type = request.header("content-type").value_or("");
  return type == "application/json" || type.starts_with("application/json;");
}

// Marks the messages of a page's channel among the shell's emitted events.
constexpr std::string_view kChannelMessage = "\x01channel";

// One reply of a command answered later, waited for by the request that called it.
struct LaterReply {
  std::mutex mutex;
  // The _any variant is needed because its wait also takes a stop token.
  std::condition_variable_any arrived;
  std::optional<CommandReply> reply;
};

// The digit check refuses signs and spaces, which stoull would accept, and 18 digits stay below
// the 64-bit limit of about 1.8e19, so stoull cannot throw.
std::optional<std::size_t> count_value(std::string_view text) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  return std::stoull(std::string(text));
}

}  // namespace

std::expected<std::unique_ptr<UiWebPort>, std::string> UiWebPort::start(FakeDesktopShell& shell,
                                                                         const WebAssetBundle& bundle,
                                                                         std::uint16_t port,
                                                                         std::chrono::milliseconds event_wait,
                                                                         ShellExtras extras) {
  auto server = HttpServer::listen(port);
  if (!server) return std::unexpected(server.error());
  // The server already listens at this point, because the constructor writes the actual port into
  // the page policy and port 0 is only settled by listening.
  std::unique_ptr<UiWebPort> web_port(
      new UiWebPort(shell, bundle, event_wait, std::move(extras), std::move(*server)));
  // Serving starts once the object is complete. The raw pointer stays valid because server_ is the
  // last member and so is destroyed first.
  web_port->server_->serve([raw = web_port.get()](const HttpRequest& request, std::stop_token stop) {
    return raw->answer(request, stop);
  });
  return web_port;
}

// Only a reference to the shell and a pointer to the bundle are kept, so both must outlive the
// port.
UiWebPort::UiWebPort(FakeDesktopShell& shell, const WebAssetBundle& bundle, std::chrono::milliseconds event_wait,
                     ShellExtras extras, std::unique_ptr<HttpServer> server)
    : shell_(shell), event_wait_(event_wait), server_(std::move(server)) {
  const AppConfig& config = app_config();
  const std::vector<std::string> own_origin = {origin()};
  serving_ = AssetServing{
      .bundle = &bundle,
      .content_security_policy = policy_with_sources(
          policy_with_script_hashes(config.content_security_policy, bundle.script_hashes), "connect-src", own_origin)};
  // The host opens nothing on the desktop; a restart is only what `extras` makes of it.
  services_ = ShellServices{.app_version = config.version,
                            .open_url = [](const std::string&) -> std::expected<void, std::string> { return {}; },
                            .restart = std::move(extras.restart),
                            .later = std::move(extras.later)};
}

// Commands are compared with this exact text, so a page opened as "localhost" is refused with 403.
std::string UiWebPort::origin() const { return "http://127.0.0.1:" + std::to_string(port()); }

HttpResponse UiWebPort::answer(const HttpRequest& request, std::stop_token stop) {
  // Taken before routing, while the entry is added afterwards: an event request that arrives at
  // 100 ms and waits 5 s is logged with 100, behind the requests answered meanwhile.
  const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
  HttpResponse response = route(request, stop);
  if (request.path != "/log") {
    std::lock_guard lock(mutex_);
    log_.push_back(Json{{"method", request.method},
                        {"path", request.path},
                        {"status", response.status},
                        {"at_ms", at.count()}});
  }
  return response;
}

HttpResponse UiWebPort::route(const HttpRequest& request, std::stop_token stop) {
  // Commands come first because the next line turns away every other method but GET.
  if (request.method == "POST" && request.path.starts_with(kCommandPrefix)) return call_command(request, stop);
  if (request.method != "GET") return error_response(405, "GET, or POST to /command/<name>");
  if (request.path == "/log") return request_log();
  if (request.path == "/events") return wait_for_events(request, stop);
  return serve_asset(request);
}

// Needs no lock, since serving_ does not change after construction.
HttpResponse UiWebPort::serve_asset(const HttpRequest& request) const {
  AssetResponse asset = answer_asset_request(serving_, request.path);
  HttpResponse response = typed_response(asset.status, std::move(asset.content_type), std::move(asset.body));
  if (asset.content_security_policy) response.headers["Content-Security-Policy"] = *asset.content_security_policy;
  return response;
}

std::optional<std::string> UiWebPort::refuse_foreign(const HttpRequest& request) const {
  const std::string host = origin().substr(std::string_view("http://").size());
  // A page reached through another name that resolves to loopback sends that name here. A missing
  // Host is refused too.
  if (request.header("host") != host) return "unexpected Host";
  // A request without an Origin passes, so tools other than browsers can send commands.
  if (const auto sender = request.header("origin"); sender && *sender != origin()) return "foreign origin";
  // A plain HTML form cannot send this type, and a script of another origin has to ask first with
  // OPTIONS, which route answers with 405.
  if (!is_json_body(request)) return "commands take application/json";
  return std::nullopt;
}

// An empty optional means that the command is not a later one and the caller must answer it
// another way; an error inside the optional is a real reply.
std::optional<CommandReply> UiWebPort::call_later_command(const CommandCall& call, std::stop_token stop) {
  // Shared with the reply callback, which may still run after this request has given up waiting.
  auto later = std::make_shared<LaterReply>();
  const auto reply = [later](CommandReply reply) {
    std::lock_guard lock(later->mutex);
    later->reply = std::move(reply);
    later->arrived.notify_all();
  };
  // The shell outlives the port and the updater's threads, which may still send as the port goes.
  const auto send = [&shell = shell_, label = call.window_label](std::uint64_t channel, std::string message) {
    // Parsed so that the page gets the message as JSON and not as a quoted string.
    const Json payload = {{"channel", channel}, {"message", Json::parse(message, nullptr, false)}};
    (void)shell.emit(label, kChannelMessage, payload.dump());
  };
  if (!start_later_shell_command(app_config().grant, services_, call, reply, send)) return std::nullopt;
  std::unique_lock lock(later->mutex);
  // The predicate is tested before sleeping, so a reply that came during the start is not missed.
  // False means that a stop was requested with no reply there.
  if (!later->arrived.wait(lock, stop, [&] { return later->reply.has_value(); })) {
    return std::unexpected(std::string("the host is stopping"));
  }
  return std::move(*later->reply);
}

HttpResponse UiWebPort::call_command(const HttpRequest& request, std::stop_token stop) {
  if (const auto refusal = refuse_foreign(request)) return error_response(403, *refusal);
  std::string name = request.path.substr(kCommandPrefix.size());
  Json args;
  if (!request.body.empty()) {
    auto parsed = parse_json(request.body);
    if (!parsed) return error_response(400, "invalid args for command `" + name + "`: " + parsed.error());
    args = std::move(*parsed);
  }
  // An empty body is passed on as null, so absent arguments differ from a JSON null in the body.
  auto call = make_command_call(std::move(name), request.body.empty() ? nullptr : &args, window_label(request));
  if (!call) return error_response(400, call.error());
  CommandReply reply;
  if (call->command.starts_with(kShellCommandPrefix)) {
    if (auto answered = call_later_command(*call, stop)) {
      reply = std::move(*answered);
    } else {
      // The window's state is created on first use and is also read by wait_for_events, hence the
      // lock.
      std::lock_guard lock(mutex_);
      reply = answer_shell_command(app_config().grant, services_, *call, window_pages_[call->window_label]);
    }
  } else {
    // Copied because the call is moved away before the name is needed for the error text.
    const std::string command = call->command;
    std::optional<CommandReply> answered;
    try {
      answered = shell_.call(std::move(*call));
    } catch (const std::exception&) {
      // A status of its own keeps a thrown exception apart from an error the command answered,
      // which gives 400.
      return error_response(500, "the command ended without an answer");
    }
    reply = answered ? std::move(*answered) : std::unexpected("command " + command + " not found");
  }
  if (!reply) return error_response(400, reply.error());
  return result_response(request, *reply);
}

HttpResponse UiWebPort::result_response(const HttpRequest& request, const CommandResult& result) {
  const auto page = request.header("x-tonwick-page");
  // Without a page id there is nowhere to keep values, so the whole result goes out as text.
  if (!page || !result.parts()) return json_response(result.text());
  HeldValues held;
  if (const auto named = request.header("x-tonwick-held")) {
    // A header that does not parse leaves `held` empty, as if the page had named nothing.
    if (const auto parsed = parse_json(*named)) held = read_held_values(*parsed);
  }
  PageReply reply;
  {
    std::lock_guard lock(mutex_);
    PageValues& values = pages_[std::string(*page)];
    values.last_call = ++page_calls_;
    reply = values.values.reply_for(result, held);
    // The calling page has just received the highest number, so it is not the one dropped. With 17
    // pages last called at 1 to 17, the page at 1 goes and starts afresh if it calls again.
    if (pages_.size() > kPagesKept) {
      pages_.erase(std::ranges::min_element(pages_, {}, [](const auto& entry) { return entry.second.last_call; }));
    }
  }
  HttpResponse response = json_response(std::move(reply.text));
  response.headers["X-Tonwick-Reply-Kind"] = reply.kind;
  response.headers["X-Tonwick-Reply-Id"] = std::to_string(reply.id);
  if (reply.base) response.headers["X-Tonwick-Reply-Base"] = std::to_string(*reply.base);
  return response;
}

HttpResponse UiWebPort::wait_for_events(const HttpRequest& request, std::stop_token stop) {
  const std::string label = query_value(request.query, "window").value_or("main");
  const auto after_text = query_value(request.query, "after");
  // Without a place to start from, the page learns where the events stand now.
  if (!after_text) return json_response(Json{{"next", shell_.emitted().size()}, {"events", Json::array()}}.dump());
  const auto after = count_value(*after_text);
  if (!after) return error_response(400, "after: a count");
  // Fixed once, so events meant for other windows do not prolong the wait.
  const auto deadline = std::chrono::steady_clock::now() + event_wait_;
  std::size_t next = *after;
  Json events = Json::array();
  while (events.empty() && !stop.stop_requested()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const std::vector<EmittedEvent> emitted = shell_.emitted_after(next, left, stop);
    // Counts the events of every window. With after=5 and two events for another window, next
    // becomes 7 and the loop waits on for the time left.
    next += emitted.size();
    // Locked only after the wait, so commands can run meanwhile and a listener added during it
    // already counts.
    std::lock_guard lock(mutex_);
    const EventListeners& listening = window_pages_[label].listeners;
    for (const EmittedEvent& event : emitted) {
      // Channel messages skip the listener check, and their payload is already the object to send.
      if (event.label == label && event.event == kChannelMessage) {
        events.push_back(Json::parse(event.payload, nullptr, false));
      } else if (event.label == label && listening.listens(event.event)) {
        events.push_back(Json{{"event", event.event}, {"payload", event.payload}});
      }
    }
  }
  return json_response(Json{{"next", next}, {"events", std::move(events)}}.dump());
}

HttpResponse UiWebPort::request_log() const {
  std::lock_guard lock(mutex_);
  return json_response(log_.dump());
}

}  // namespace tonwick
