/*
 * Answers the commands that the shell itself handles for a page. answer_shell_command checks the
 * grant, opens addresses itself and looks the other commands up in a fixed table of functions that
 * reply on the spot. start_later_shell_command takes the calls that are answered through a reply
 * function instead, and returns false for those it leaves alone. It has to be tried first for a
 * restart to reach services.restart, since the table's entry for that command only reports an
 * error.
 */
#include "platform/shell/shell_commands.h"

#include "util/json.h"

#include <algorithm>
#include <utility>

namespace tonwick {
namespace {

using Answer = std::function<CommandReply(const ShellServices&, const Json& args, PageState&)>;

// For listen without an event name this gives: invalid args `event` for command
// `plugin:event|listen`: expected an event name.
std::string argument_error(std::string_view command, std::string_view argument, std::string_view expected) {
  return "invalid args `" + std::string(argument) + "` for command `" + std::string(command) + "`: expected " +
         std::string(expected);
}

CommandReply json_reply(const Json& value) { return value.dump(); }

CommandReply refused(const CommandCall& call) {
  return std::unexpected(call.command + " not allowed on window \"" + call.window_label + "\"");
}

CommandReply version(const ShellServices& services, const Json&, PageState&) {
  return json_reply(services.app_version);
}

CommandReply listen(const ShellServices&, const Json& args, PageState& page) {
  const auto event = string_member(args, "event");
  if (!event || event->empty()) return std::unexpected(argument_error("plugin:event|listen", "event", "an event name"));
  return json_reply(page.listeners.add(std::string(*event)));
}

CommandReply unlisten(const ShellServices&, const Json& args, PageState& page) {
  const Json* id = find_member(args, "eventId");
  const auto number = id ? as_non_negative_integer(*id) : std::nullopt;
  if (!number) return std::unexpected(argument_error("plugin:event|unlisten", "eventId", "a listener id"));
  page.listeners.remove(*number);
  return json_reply(nullptr);
}

// Whether the shell loaded this page again because the window lost the one before; true once.
CommandReply page_reloaded(const ShellServices&, const Json&, PageState& page) {
  return json_reply(std::exchange(page.reloaded_after_loss, false));
}

// A program that can restart answers it later (start_later_shell_command).
CommandReply no_restart(const ShellServices&, const Json&, PageState&) {
  return std::unexpected(std::string("restart is not available"));
}

// Replies JSON null, which counts as a success, whereas no_update makes the call fail.
CommandReply nothing(const ShellServices&, const Json&, PageState&) { return json_reply(nullptr); }

// Without the updater's commands no update is ever offered, so there is none to install.
CommandReply no_update(const ShellServices&, const Json&, PageState&) {
  return std::unexpected(std::string("no update to install"));
}

const std::map<std::string_view, Answer>& answers() {
  // Built on the first call and shared from then on. The keys are views of string literals, so
  // they stay valid for as long as the table does.
  static const std::map<std::string_view, Answer> table = {
      {"plugin:app|version", version},
      {"plugin:event|listen", listen},
      {"plugin:event|unlisten", unlisten},
      {"plugin:process|restart", no_restart},
      {"plugin:resources|close", nothing},
      {"plugin:updater|check", nothing},
      {"plugin:updater|download", no_update},
      {"plugin:updater|download_and_install", no_update},
      {"plugin:updater|failed_update", nothing},
      {"plugin:updater|install", no_update},
      {"plugin:window|page_reloaded", page_reloaded},
  };
  return table;
}

}  // namespace

std::uint64_t EventListeners::add(std::string event) {
  // Ids count upwards and are not handed out again after a removal, so a late unlisten cannot hit
  // a newer listener.
  const std::uint64_t id = next_id_++;
  by_id_.emplace(id, std::move(event));
  return id;
}

// An unknown id is ignored, so removing the same listener twice does no harm.
void EventListeners::remove(std::uint64_t id) { by_id_.erase(id); }

bool EventListeners::listens(std::string_view event) const {
  // Entries are keyed by id and an event may occur under several, so it counts as listened to
  // until the last of them is removed.
  return std::ranges::any_of(by_id_, [event](const auto& entry) { return entry.second == event; });
}

bool start_later_shell_command(const PermissionGrant& grant, const ShellServices& services, const CommandCall& call,
                               CommandReplyFn reply, ChannelSend send) {
  // Returns without using `reply`; answer_shell_command makes the same check and words the
  // refusal.
  if (!grant_allows(grant, call.command, call.window_label)) return false;
  // Without a restart function the command goes on to services.later like the others.
  if (call.command == "plugin:process|restart" && services.restart) {
    services.restart(std::move(reply));
    return true;
  }
  return services.later && services.later->start(call, std::move(reply), std::move(send));
}

CommandReply answer_shell_command(const PermissionGrant& grant, const ShellServices& services,
                                  const CommandCall& call, PageState& page) {
  if (!grant_allows(grant, call.command, call.window_label)) {
    return refused(call);
  }
  // Handled outside the table because the scope check needs the grant, which the table's functions
  // are not given.
  if (call.command == "plugin:opener|open_url") {
    const auto url = string_member(call.args, "url");
    if (!url) return std::unexpected(argument_error(call.command, "url", "an address"));
    // Checked before the handler, so an address out of scope gets the same error whether or not
    // addresses can be opened.
    if (!url_in_open_scope(grant, *url)) return std::unexpected("not allowed to open the address " + std::string(*url));
    if (!services.open_url) return std::unexpected(std::string("no handler for addresses"));
    auto opened = services.open_url(std::string(*url));
    if (!opened) return std::unexpected(std::move(opened.error()));
    return json_reply(nullptr);
  }
  const auto answer = answers().find(call.command);
  // A command that is granted but has no entry gets the same refusal text as one that is not
  // granted.
  if (answer == answers().end()) return refused(call);
  return answer->second(services, call.args, page);
}

}  // namespace tonwick
