/*
 * Calls the shell's command functions directly, without a window or a display. The grant of
 * app_config() decides which window label may call what, and fake services note the effects in
 * `opened` and `restarts`. Commands take two paths: answer_shell_command returns its reply, while
 * start_later_shell_command says whether it started and replies through a callback. Tests
 * therefore check both the reply and whether the service was reached.
 */
#include "platform/shell/shell_commands.h"

#include "test_support/param_names.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tonwick {
namespace {

class ShellCommands : public ::testing::Test {
 protected:
  // Calls of one test share `page`, so listeners and the reload mark left by one command are seen
  // by the next.
  CommandReply call(std::string command, Json args = Json::object(), std::string label = "main") {
    return answer_shell_command(app_config().grant, services,
                                CommandCall{.command = std::move(command), .args = std::move(args),
                                            .window_label = std::move(label)},
                                page);
  }

  // A command that the shell starts and that answers later, as the restart does.
  std::optional<CommandReply> call_later(std::string command, std::string label = "main") {
    // The callback writes into this local, which works because the fake restart replies before
    // start_later_shell_command returns. Empty means that the command was not started, or was
    // started without a reply by then.
    std::optional<CommandReply> answer;
    const bool started = start_later_shell_command(
        app_config().grant, services,
        CommandCall{.command = std::move(command), .args = Json::object(), .window_label = std::move(label)},
        [&answer](CommandReply reply) { answer = std::move(reply); }, [](std::uint64_t, std::string) {});
    if (!started) return std::nullopt;
    return answer;
  }

  std::vector<std::string> opened;
  int restarts = 0;
  // The fakes capture `this` and write to the fields above. `restart` must reply at once, since
  // call_later reads the answer straight away.
  ShellServices services{.app_version = "0.7.0",
                         .open_url = [this](const std::string& url) -> std::expected<void, std::string> {
                           opened.push_back(url);
                           return {};
                         },
                         .restart =
                             [this](CommandReplyFn reply) {
                               ++restarts;
                               reply(CommandResult("null"));
                             },
                         .later = {}};
  PageState page;
};

TEST_F(ShellCommands, BothWindowsMayCallWhatTheWebUiUses) {
  for (const std::string label : {"main", "mini"}) {
    EXPECT_EQ(call("plugin:app|version", {}, label), "\"0.7.0\"");
    EXPECT_EQ(call("plugin:updater|check", {}, label), "null");
    EXPECT_EQ(call("plugin:resources|close", {{"rid", 4}}, label), "null");
    EXPECT_EQ(call("plugin:updater|failed_update", {}, label), "null");
    EXPECT_EQ(call("plugin:window|page_reloaded", {}, label), "false");
    EXPECT_EQ(call_later("plugin:process|restart", label), "null");
  }
  // One restart for each of the two labels; the calls below must not add to it.
  EXPECT_EQ(restarts, 2);
  EXPECT_FALSE(call_later("plugin:process|restart", "other").has_value());
  // Without the service the command is not started even for a granted window, and the direct call
  // then reports that restart is missing, not that the window may not use it.
  services.restart = {};
  EXPECT_FALSE(call_later("plugin:process|restart").has_value());
  EXPECT_EQ(call("plugin:process|restart"), std::unexpected(std::string("restart is not available")));
  // These pass the grant, so the error is about the update and not about the window.
  for (const std::string command : {"plugin:updater|download", "plugin:updater|download_and_install",
                                    "plugin:updater|install"}) {
    EXPECT_EQ(call(command, {{"rid", 1}}), std::unexpected(std::string("no update to install"))) << command;
  }
}

// The name plugin:app|versions differs from a granted one by its last letter: a granted name must
// match whole, not as a prefix.
TEST_F(ShellCommands, RefusesEverythingElseAndOtherWindows) {
  for (const std::string command : {"plugin:window|close", "plugin:window|hide", "plugin:window|set_position",
                                    "plugin:process|exit", "plugin:fs|read_file", "plugin:app|versions"}) {
    EXPECT_EQ(call(command), std::unexpected(command + " not allowed on window \"main\""));
  }
  EXPECT_EQ(call("plugin:app|version", {}, "other"),
            std::unexpected(std::string("plugin:app|version not allowed on window \"other\"")));
  EXPECT_EQ(restarts, 0);
}

struct UrlCase {
  std::string url;
  bool allowed;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of UrlCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const UrlCase& url, std::ostream* out) { *out << url.url << (url.allowed ? " allowed" : " refused"); }

class OpenUrl : public ShellCommands, public ::testing::WithParamInterface<UrlCase> {};

// A refusal has two halves: the error repeats the address as given, and the opener service is
// never called.
TEST_P(OpenUrl, OpensOnlyWebMailAndTelephoneAddresses) {
  const auto reply = call("plugin:opener|open_url", {{"url", GetParam().url}});
  if (GetParam().allowed) {
    EXPECT_EQ(reply, "null");
    EXPECT_EQ(opened, std::vector<std::string>{GetParam().url});
  } else {
    EXPECT_EQ(reply, std::unexpected("not allowed to open the address " + GetParam().url));
    EXPECT_TRUE(opened.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Addresses, OpenUrl,
                         ::testing::Values(UrlCase{"https://example.com/a?b=c", true},
                                           UrlCase{"http://example.com", true}, UrlCase{"HTTPS://EXAMPLE.COM", true},
                                           UrlCase{"mailto:someone@example.com", true},
                                           UrlCase{"tel:+1-555-0100", true}, UrlCase{"file:///etc/passwd", false},
                                           UrlCase{"javascript:alert(1)", false}, UrlCase{"https:", false},
                                           UrlCase{"https:/etc/passwd", false}, UrlCase{"/etc/passwd", false},
                                           UrlCase{"tonwick://app/", false}),
                         [](const auto& info) { return words_name(info.param.url, 3) + "_" + std::to_string(info.index); });

// The argument is present but is a number; the error names the argument and the command, and
// nothing is opened.
TEST_F(ShellCommands, OpenUrlNeedsAnAddressArgument) {
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", 5}}),
            std::unexpected(std::string("invalid args `url` for command `plugin:opener|open_url`: expected an address")));
  EXPECT_TRUE(opened.empty());
}

// The first call reads the mark and clears it, so a page that asks twice does not take one loss
// for two.
TEST_F(ShellCommands, APageLoadedAgainAfterTheWindowLostItsPageIsToldSoOnce) {
  page.reloaded_after_loss = true;
  EXPECT_EQ(call("plugin:window|page_reloaded"), "true");
  EXPECT_EQ(call("plugin:window|page_reloaded"), "false");
}

// Both listeners are for the same event but get ids of their own. Removing the first must leave
// the event listened to until the second goes too. The reply text is JSON, so it is parsed back
// before it is passed as `eventId`. An empty event name is an error.
TEST_F(ShellCommands, ListenersComeAndGoById) {
  const auto first = call("plugin:event|listen", {{"event", "mini-error"}});
  const auto second = call("plugin:event|listen", {{"event", "mini-error"}});
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(page.listeners.listens("mini-error"));
  EXPECT_FALSE(page.listeners.listens("other"));
  EXPECT_EQ(call("plugin:event|unlisten", {{"event", "mini-error"}, {"eventId", Json::parse(first->text())}}), "null");
  EXPECT_TRUE(page.listeners.listens("mini-error"));
  EXPECT_EQ(call("plugin:event|unlisten", {{"event", "mini-error"}, {"eventId", Json::parse(second->text())}}), "null");
  EXPECT_FALSE(page.listeners.listens("mini-error"));
  EXPECT_FALSE(call("plugin:event|listen", {{"event", ""}}).has_value());
}

}  // namespace
}  // namespace tonwick
