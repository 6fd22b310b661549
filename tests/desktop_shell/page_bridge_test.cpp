#include "desktop_shell/shell_fixture.h"

#include "platform/shell/page_bridge.h"

#include <webkit2/webkit2.h>

namespace tonwick::testing_support {
namespace {

WindowSpec page(std::string label) {
  return WindowSpec{.label = std::move(label), .route = "", .title = "Test", .width = 400, .height = 300,
                    .visible = false};
}

using PageBridgeTest = ShellTest;

TEST_F(PageBridgeTest, PageKnowsItsWindowAndTheShellAnswersIt) {
  open_window(page("mini"));
  EXPECT_EQ(run_in_page("mini", "return window.__TONWICK_SHELL__.label;"), "\"mini\"");
  EXPECT_EQ(run_in_page("mini", "return Object.isFrozen(window.__TONWICK_SHELL__);"), "true");
  EXPECT_EQ(run_in_page("mini", "return await window.__TONWICK_SHELL__.invoke('plugin:app|version');"), "\"0.7.0\"");
  EXPECT_EQ(run_in_page("mini", "return await window.__TONWICK_SHELL__.invoke('plugin:updater|check');"), "null");
}

TEST_F(PageBridgeTest, CommandRoundTripsThroughTheApplication) {
  open_window(page("main"));
  // Compared as values: the order of members that a returned object crosses
  // over to the test in is WebKit's.
  const auto result = run_in_page(
      "main", R"(return await window.__TONWICK_SHELL__.invoke('echo', {text: 'a "b" \\ c', n: [1, 2.5, null]});)");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(Json::parse(*result), Json::parse(R"({"echo":{"n":[1,2.5,null],"text":"a \"b\" \\ c"}})"));
  const auto seen = calls();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].command, "echo");
  EXPECT_EQ(seen[0].window_label, "main");
  EXPECT_EQ(run_in_page("main", "return await window.__TONWICK_SHELL__.invoke('echo');"), R"({"echo":{}})");
}

TEST_F(PageBridgeTest, ErrorTextReachesThePageUnchanged) {
  open_window(page("main"));
  const std::string body = R"(
    try { await window.__TONWICK_SHELL__.invoke(COMMAND, ARGS); return 'resolved'; }
    catch (error) { return [typeof error, error]; })";
  const auto rejection = [&](const std::string& command, const std::string& args) {
    std::string script = body;
    script.replace(script.find("COMMAND"), 7, command);
    script.replace(script.find("ARGS"), 4, args);
    return run_in_page("main", script);
  };
  EXPECT_EQ(rejection("'fail'", R"({error: 'poisoned lock: another task failed inside'})"),
            R"(["string","poisoned lock: another task failed inside"])");
  EXPECT_EQ(rejection("'unknown_command'", "{}"), R"(["string","command unknown_command not found"])");
  EXPECT_EQ(rejection("'echo'", "[1, 2]"), R"(["string","invalid args for command `echo`: expected an object"])");
  EXPECT_EQ(rejection("'plugin:window|close'", "{}"), R"(["string","plugin:window|close not allowed on window \"main\""])");
  EXPECT_EQ(rejection("'plugin:opener|open_url'", "{url: 'file:///etc/passwd'}"),
            R"(["string","not allowed to open the address file:///etc/passwd"])");
  EXPECT_EQ(rejection("'plugin:opener|open_url'", "{url: 'https://example.com/help'}"), R"("resolved")");
  EXPECT_EQ(opened_urls(), std::vector<std::string>{"https://example.com/help"});
  // None of the shell's own commands reached the application.
  for (const auto& call : calls()) EXPECT_FALSE(call.command.starts_with("plugin:")) << call.command;
}

TEST_F(PageBridgeTest, EventPayloadArrivesIntact) {
  open_window(page("main"));
  ASSERT_EQ(run_in_page("main", R"(
    window.received = [];
    window.stop = await window.__TONWICK_SHELL__.listen('mini-error', (payload) => window.received.push(payload));
    return true;)"),
            "true");
  const std::string payload = "say \"hi\" \\ </script> ${x} \n second line \u2028 ü";
  EXPECT_EQ(on_worker([&] { return shell->emit("main", "mini-error", payload); }), WindowResult{});
  EXPECT_EQ(shell->emit("main", "other-event", "not listened"), WindowResult{});
  std::string received;
  ASSERT_TRUE(pump_until([&] {
    received = run_in_page("main", "return window.received;").value_or("");
    return received != "[]";
  }));
  EXPECT_EQ(Json::parse(received), Json::array({payload}));

  // After unlistening the page hears nothing more.
  ASSERT_TRUE(run_in_page("main", "await window.stop(); return true;").has_value());
  EXPECT_EQ(shell->emit("main", "mini-error", "late"), WindowResult{});
  EXPECT_EQ(run_in_page("main", "return window.received.length;"), "1");
}

TEST_F(PageBridgeTest, ChannelMessagesArriveAsJson) {
  open_window(page("main"));
  const auto channel = run_in_page("main", R"(
    window.messages = [];
    return window.__TONWICK_SHELL__.channel((message) => window.messages.push(message));)");
  ASSERT_TRUE(channel.has_value());
  EXPECT_EQ(shell->send_to_channel("main", std::stoull(*channel), R"({"event":"Progress","data":{"chunkLength":"a\"b"}})"),
            WindowResult{});
  std::string messages;
  ASSERT_TRUE(pump_until([&] {
    messages = run_in_page("main", "return window.messages;").value_or("");
    return messages != "[]";
  }));
  EXPECT_EQ(Json::parse(messages), Json::parse(R"([{"event":"Progress","data":{"chunkLength":"a\"b"}}])"));
}

TEST_F(PageBridgeTest, PendingRepliesAreAnsweredBeforeAReload) {
  open_window(page("main"));
  ASSERT_EQ(run_in_page("main", "window.__TONWICK_SHELL__.invoke('hold'); return true;"), "true");
  ASSERT_TRUE(pump_until([&] { return held_replies.size() == 1; }));
  ShellWindow* window = shell->find_window("main");
  EXPECT_EQ(window->pending_replies(), 1u);
  webkit_web_view_reload(window->web_view());
  EXPECT_TRUE(pump_until([&] { return window->pending_replies() == 0; }));
  ASSERT_TRUE(pump_until([&] { return page_loaded("main"); }));
  // The late answer finds no reply to complete, and the new page works.
  held_replies[0](std::string("\"late\""));
  EXPECT_EQ(run_in_page("main", "return await window.__TONWICK_SHELL__.invoke('echo', {after: 'reload'});"),
            R"({"echo":{"after":"reload"}})");
}

// A long reply to a call without arguments comes as a change of the one the
// page keeps; the page gets the whole value, a fresh one each time.
TEST_F(PageBridgeTest, ALongReplyComesAsAChangeAndArrivesWhole) {
  open_window(page("main"));
  const std::string long_text(kKeptReplySize, 'a');
  const auto document = [&](const Json& state) {
    set_document(Json{{"head", "녹음 " + long_text}, {"state", state}, {"tail", long_text + " 😀"}}.dump());
  };
  const auto read = [&](const std::string& args = "{}") {
    return run_in_page("main", "const d = await window.__TONWICK_SHELL__.invoke('document', " + args + R"();
      return [d.state, d.head.length, d.tail.length, d.head.slice(0, 3), d.tail.slice(-3)];)");
  };
  const std::string lengths = std::to_string(long_text.size() + 3) + "," + std::to_string(long_text.size() + 3);
  const auto expected = [&](const std::string& state) { return "[" + state + "," + lengths + R"(,"녹음 "," 😀"])"; };
  ShellWindow* window = shell->find_window("main");

  document("가");
  EXPECT_EQ(read(), expected(R"("가")"));
  EXPECT_EQ(window->replies_as_changes(), 0u);
  for (const auto* state : {R"("가나")", R"("나")", "1", "[]", R"({"a":"😀"})", R"("나")"}) {
    document(Json::parse(state));
    EXPECT_EQ(read(), expected(state));
  }
  EXPECT_EQ(window->replies_as_changes(), 6u);
  // The page's own changes to a value stay its own.
  EXPECT_EQ(run_in_page("main", R"(
    const shell = window.__TONWICK_SHELL__;
    const first = await shell.invoke('document');
    first.state = 'changed by the page';
    return (await shell.invoke('document')).state;)"),
            R"("나")");
  // With arguments, or changed in more than half, a reply comes whole.
  const auto changes = window->replies_as_changes();
  EXPECT_EQ(read("{a: 1}"), expected(R"("나")"));
  set_document(Json{{"state", std::string(kKeptReplySize, 'b')}}.dump());
  EXPECT_EQ(run_in_page("main", "return (await window.__TONWICK_SHELL__.invoke('document')).state.length;"),
            std::to_string(kKeptReplySize));
  EXPECT_EQ(window->replies_as_changes(), changes);
  // After a reload the new page keeps nothing: its first reply comes whole.
  webkit_web_view_reload(window->web_view());
  ASSERT_TRUE(pump_until([&] { return page_loaded("main"); }));
  document("다");
  EXPECT_EQ(read(), expected(R"("다")"));
  EXPECT_EQ(window->replies_as_changes(), changes);
}

TEST(PageBridgeScripts, ValuesAreJsonEncodedNeverSpliced) {
  EXPECT_EQ(event_delivery_script("e\"v", "a');alert(1);('"),
            R"(window.__TONWICK_SHELL_DELIVER__.event("e\"v","a');alert(1);('");)");
  EXPECT_EQ(channel_delivery_script(3, "1);alert(2"), "window.__TONWICK_SHELL_DELIVER__.message(3,null);");
  EXPECT_EQ(event_delivery_script("e", "\xff"), "window.__TONWICK_SHELL_DELIVER__.event(\"e\",\"\xEF\xBF\xBD\");");
}

TEST(PageBridgeScripts, OnlyCallsWithoutArgumentsReuseTheirReply) {
  const auto reuse = [](std::string_view message) {
    const auto r = reply_reuse(message, *read_command_message(message, "main"));
    return std::pair(r.command, r.held);
  };
  using Reuse = std::pair<std::string, std::optional<std::uint64_t>>;
  EXPECT_EQ(reuse(R"({"command":"overview","args":{}})"), (Reuse{"overview", std::nullopt}));
  EXPECT_EQ(reuse(R"({"command":"overview","args":{},"held":7})"), (Reuse{"overview", 7}));
  EXPECT_EQ(reuse(R"({"command":"overview","args":{},"held":"7"})"), (Reuse{"overview", std::nullopt}));
  EXPECT_EQ(reuse(R"({"command":"overview","args":{},"held":-1})"), (Reuse{"overview", std::nullopt}));
  EXPECT_EQ(reuse(R"({"command":"overview","args":{"a":1},"held":7})"), (Reuse{"", std::nullopt}));
}

TEST(PageBridgeScripts, AChangeKeepsWholeCharactersAndCountsThemAsThePageDoes) {
  struct Case {
    const char* name;
    std::string_view before;
    std::string_view after;
    ReplyChange change;
  };
  const auto same = [](const ReplyChange& a, const ReplyChange& b) {
    return a.prefix == b.prefix && a.suffix == b.suffix && a.prefix_units == b.prefix_units &&
           a.suffix_units == b.suffix_units;
  };
  const Case cases[] = {
      {"middle", "abcXdef", "abcYYdef", {3, 3, 3, 3}},
      {"equal", "abc", "abc", {3, 0, 3, 0}},
      {"grown", "abc", "abcd", {3, 0, 3, 0}},
      {"shrunk", "abcd", "abd", {2, 1, 2, 1}},
      {"overlap", "aaa", "aaaa", {3, 0, 3, 0}},
      // 가 and 각 share their first two bytes; 😀 is two code units.
      {"split_character", "x가y", "x각y", {1, 1, 1, 1}},
      {"wide", "😀a😀", "😀b😀", {4, 4, 2, 2}},
      {"empty", "", "new", {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const ReplyChange got = reply_change(c.before, c.after);
    EXPECT_TRUE(same(got, c.change)) << c.name << ": " << got.prefix << "/" << got.suffix << " " << got.prefix_units
                                     << "/" << got.suffix_units;
  }
}

TEST(PageBridgeScripts, ReadsCommandMessages) {
  const auto call = read_command_message(R"({"command":"overview","args":{"a":1}})", "main");
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->command, "overview");
  EXPECT_EQ(call->args, (Json{{"a", 1}}));
  EXPECT_EQ(call->window_label, "main");
  EXPECT_EQ(read_command_message(R"({"command":"overview"})", "mini")->args, Json::object());
  EXPECT_FALSE(read_command_message(R"({"args":{}})", "main").has_value());
  EXPECT_FALSE(read_command_message("not json", "main").has_value());
}

}  // namespace
}  // namespace tonwick::testing_support
