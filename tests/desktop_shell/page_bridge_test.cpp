#include "desktop_shell/shell_fixture.h"

#include "platform/shell/page_bridge.h"

#include <webkit2/webkit2.h>

#include <algorithm>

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

// A page whose engine ended (crashed, or was killed) is gone, and the window
// would show nothing: the shell answers what it owed the page, reports the
// loss, and loads the page again, which learns once that it was.
TEST_F(PageBridgeTest, ALostPageIsLoadedAgainAndLearnsItOnce) {
  open_window(page("main"));
  const std::string reloaded = "return await window.__TONWICK_SHELL__.invoke('plugin:window|page_reloaded');";
  EXPECT_EQ(run_in_page("main", reloaded), "false");
  ASSERT_EQ(run_in_page("main", "window.__TONWICK_SHELL__.invoke('hold'); window.before = true; return true;"), "true");
  ASSERT_TRUE(pump_until([&] { return held_replies.size() == 1; }));
  ShellWindow* window = shell->find_window("main");
  webkit_web_view_terminate_web_process(window->web_view());
  const std::pair<std::string, WindowEventKind> lost{"main", WindowEventKind::page_lost};
  EXPECT_TRUE(pump_until([&] { return std::ranges::count(events(), lost) == 1; }));
  EXPECT_EQ(window->pending_replies(), 0u);
  EXPECT_TRUE(pump_until([&] {
    const auto loaded = run_in_page("main", "return window.before === undefined && !!window.__TONWICK_SHELL__;");
    return loaded && *loaded == "true";
  }));
  EXPECT_EQ(run_in_page("main", reloaded), "true");
  EXPECT_EQ(run_in_page("main", reloaded), "false");
}

// The web engine turns the values of replies into the page's in a script
// context of its own, which it replaces after ten seconds without a message
// from its pages. Replies owed longer than that (a command waiting for a file
// dialog, with the page's polls waiting behind it) still reach the page whole,
// and the engine goes on working: replies built in the context it had let go
// left it pointing into freed memory, and its collector crashed the program.
TEST_F(PageBridgeTest, RepliesOwedPastTheEnginesIdleTimeArriveWhole) {
  open_window(page("main"));
  Json large = Json::object();
  for (int member = 0; member < 2000; ++member) large["member " + std::to_string(member)] = {member, "text"};
  constexpr int kOwed = 30;
  Json owed_numbers = Json::array();
  for (int owed = 0; owed < kOwed; ++owed) owed_numbers.push_back(owed);
  // Twice: the engine's second context goes the way of its first.
  for (int round = 0; round < 2; ++round) {
    held_replies.clear();
    ASSERT_EQ(run_in_page("main", "window.owed = Array.from({length: " + std::to_string(kOwed) +
                                      "}, () => window.__TONWICK_SHELL__.invoke('hold')); return true;"),
              "true");
    ASSERT_TRUE(pump_until([&] { return held_replies.size() == kOwed; }));
    // Nothing reaches the page meanwhile, nor comes from it.
    const auto idle_until = std::chrono::steady_clock::now() + std::chrono::seconds(11);
    ASSERT_TRUE(pump_until([&] { return std::chrono::steady_clock::now() >= idle_until; }));
    for (int owed = 0; owed < kOwed; ++owed) {
      large["owed"] = owed;
      if (owed % 4 == 3) held_replies[owed](large.dump());
      else held_replies[owed](CommandResult("kind " + std::to_string(owed % 4), JsonPart::split(large, 2)));
    }
    EXPECT_EQ(run_in_page("main", "return (await Promise.all(window.owed)).map((value) => value.owed);"),
              owed_numbers.dump());
  }
}

// What the page's second value shares with its first: whether the value
// itself is the same object, and per member whether it is the same object or,
// for an array, which of its elements are objects of the first value's array.
// (Returned as JSON text, so that a member named "__proto__" survives the way back.)
constexpr const char* kSharing = R"(
  const shell = window.__TONWICK_SHELL__;
  const next = await shell.invoke('document');
  const first = window.first;
  window.first = next;
  if (first === undefined) return JSON.stringify({ value: next });
  const members = Object.fromEntries(Object.entries(next).map(([name, member]) => {
    const held = Object.hasOwn(first, name) ? first[name] : undefined;
    if (member === held) return [name, 'same'];
    if (Array.isArray(member) && Array.isArray(held)) return [name, member.map((element) => held.indexOf(element))];
    return [name, 'new'];
  }));
  const frozen = Object.isFrozen(next) && Object.values(next).every((m) => typeof m !== 'object' || m === null || Object.isFrozen(m));
  return JSON.stringify({ value: next, same: next === first, members, frozen });)";

struct SharingCase {
  const char* name;
  Json first;
  Json next;
  Json sharing;  // {"same": ..., "members": ...} as kSharing reports them
};

class PageBridgeSharing : public ShellTest, public ::testing::WithParamInterface<SharingCase> {};

// A value the page keeps comes as a change of the one it holds: the page gets
// the whole value, frozen, in which every part that did not change is the
// object it already had.
TEST_P(PageBridgeSharing, UnchangedPartsKeepTheirIdentity) {
  const SharingCase& c = GetParam();
  open_window(page("main"));
  set_document(c.first);
  const auto first = run_in_page("main", kSharing);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(Json::parse(Json::parse(*first).get<std::string>())["value"], c.first);

  set_document(c.next);
  const auto second = run_in_page("main", kSharing);
  ASSERT_TRUE(second.has_value()) << second.error();
  Json sharing = Json::parse(Json::parse(*second).get<std::string>());
  EXPECT_EQ(sharing["value"], c.next);
  EXPECT_EQ(sharing["frozen"], true);
  sharing.erase("value");
  sharing.erase("frozen");
  EXPECT_EQ(sharing, c.sharing);
  EXPECT_EQ(shell->find_window("main")->replies_as_changes(), 1u);
}

const Json kRecords = Json::array({{{"id", "a"}, {"n", 1}}, {{"id", "b"}, {"n", 2}}, {{"id", "c"}, {"n", 3}}});
const Json kDocument = {{"records", kRecords}, {"state", {{"phase", "idle"}}}, {"title", "녹음 😀"}};

Json with(Json value, const Json::json_pointer& at, Json member) {
  value[at] = std::move(member);
  return value;
}

Json records(std::initializer_list<int> order, const Json& changed_b = nullptr) {
  Json list = Json::array();
  for (const int i : order) list.push_back(i == 1 && !changed_b.is_null() ? changed_b : kRecords[i]);
  return list;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, PageBridgeSharing,
    ::testing::Values(
        SharingCase{"identical", kDocument, kDocument, {{"same", true}, {"members", {{"records", "same"}, {"state", "same"}, {"title", "same"}}}}},
        SharingCase{"member_changed", kDocument, with(kDocument, "/state/phase"_json_pointer, "recording"),
                    {{"same", false}, {"members", {{"records", "same"}, {"state", "new"}, {"title", "same"}}}}},
        SharingCase{"element_changed", kDocument, with(kDocument, "/records"_json_pointer, records({0, 1, 2}, {{"id", "b"}, {"n", 9}})),
                    {{"same", false}, {"members", {{"records", {0, -1, 2}}, {"state", "same"}, {"title", "same"}}}}},
        SharingCase{"element_added", kDocument,
                    with(kDocument, "/records"_json_pointer, Json::array({{{"id", "new"}}, kRecords[0], kRecords[1], kRecords[2]})),
                    {{"same", false}, {"members", {{"records", {-1, 0, 1, 2}}, {"state", "same"}, {"title", "same"}}}}},
        SharingCase{"element_removed", kDocument, with(kDocument, "/records"_json_pointer, records({0, 2})),
                    {{"same", false}, {"members", {{"records", {0, 2}}, {"state", "same"}, {"title", "same"}}}}},
        SharingCase{"elements_moved", kDocument, with(kDocument, "/records"_json_pointer, records({2, 0, 1})),
                    {{"same", false}, {"members", {{"records", {2, 0, 1}}, {"state", "same"}, {"title", "same"}}}}},
        SharingCase{"member_added", kDocument, with(kDocument, "/__proto__"_json_pointer, {{"polluted", true}}),
                    {{"same", false},
                     {"members", {{"__proto__", "new"}, {"records", "same"}, {"state", "same"}, {"title", "same"}}}}},
        SharingCase{"shape_changed", kDocument, with(kDocument, "/records"_json_pointer, "none"),
                    {{"same", false}, {"members", {{"records", "new"}, {"state", "same"}, {"title", "same"}}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageBridgeTest, KeptValuesAreSharedByCallsInFlightAndStartAfreshAfterAReload) {
  open_window(page("main"));
  ShellWindow* window = shell->find_window("main");
  set_document(kDocument);
  ASSERT_TRUE(run_in_page("main", "window.first = await window.__TONWICK_SHELL__.invoke('document'); return true;"));
  // Two calls in flight name the same held value; both come as changes of it.
  set_document(with(kDocument, "/state/phase"_json_pointer, "recording"));
  EXPECT_EQ(run_in_page("main", R"(
    const shell = window.__TONWICK_SHELL__;
    const [a, b] = await Promise.all([shell.invoke('document'), shell.invoke('document')]);
    return [a.state.phase, b.state.phase, a.records === window.first.records, b.records === window.first.records];)"),
            R"(["recording","recording",true,true])");
  EXPECT_EQ(window->replies_as_changes(), 2u);
  // The page cannot change a kept value, not even by accident.
  EXPECT_EQ(run_in_page("main", R"(
    'use strict';
    const value = await window.__TONWICK_SHELL__.invoke('document');
    try { value.records[0].n = 5; return 'changed'; } catch (error) { return error instanceof TypeError; })"),
            "true");
  // After a reload the new page holds nothing: its first value comes whole.
  webkit_web_view_reload(window->web_view());
  ASSERT_TRUE(pump_until([&] { return page_loaded("main"); }));
  const auto changes = window->replies_as_changes();
  EXPECT_EQ(run_in_page("main", "return (await window.__TONWICK_SHELL__.invoke('document')).state.phase;"),
            R"("recording")");
  EXPECT_EQ(window->replies_as_changes(), changes);
  // A plain result is never kept.
  EXPECT_EQ(run_in_page("main", R"(
    const shell = window.__TONWICK_SHELL__;
    const a = await shell.invoke('echo', {x: 1});
    a.echo.x = 2;
    return [Object.isFrozen(a), (await shell.invoke('echo', {x: 1})).echo.x];)"),
            "[false,1]");
}

TEST(PageBridgeScripts, ValuesAreJsonEncodedNeverSpliced) {
  EXPECT_EQ(event_delivery_script("e\"v", "a');alert(1);('"),
            R"(window.__TONWICK_SHELL_DELIVER__.event("e\"v","a');alert(1);('");)");
  EXPECT_EQ(channel_delivery_script(3, "1);alert(2"), "window.__TONWICK_SHELL_DELIVER__.message(3,null);");
  EXPECT_EQ(event_delivery_script("e", "\xff"), "window.__TONWICK_SHELL_DELIVER__.event(\"e\",\"\xEF\xBF\xBD\");");
}

TEST(PageBridgeScripts, ReadsCommandMessages) {
  const auto message =
      read_command_message(R"({"command":"overview","args":{"a":1},"held":{"k":[3,"4",-5,6],"j":7}})", "main");
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->call.command, "overview");
  EXPECT_EQ(message->call.args, (Json{{"a", 1}}));
  EXPECT_EQ(message->call.window_label, "main");
  EXPECT_EQ(message->held, (HeldValues{{"k", {3, 6}}}));
  EXPECT_EQ(read_command_message(R"({"command":"overview"})", "mini")->call.args, Json::object());
  EXPECT_EQ(read_command_message(R"({"command":"overview","held":[1]})", "mini")->held, HeldValues{});
  EXPECT_FALSE(read_command_message(R"({"args":{}})", "main").has_value());
  EXPECT_FALSE(read_command_message("not json", "main").has_value());
}

}  // namespace
}  // namespace tonwick::testing_support
