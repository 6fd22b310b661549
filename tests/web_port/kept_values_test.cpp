/*
 * Checks how a JSON value is sent to a page as a change from a value the page already holds.
 * change_text describes the step from one split value to the next; KeptValues remembers recent
 * values by kind and id, picks a base among the ids the page reports, and falls back to the whole
 * text when there is none.
 */
#include "platform/shell/kept_values.h"

#include <gtest/gtest.h>

namespace tonwick {
namespace {

// In the cases below changes are found down to the elements of a member's array; an element such
// as {"i":9} is sent whole.
JsonPartPtr parts(std::string_view json) { return JsonPart::split(Json::parse(json), 2); }

struct ChangeCase {
  const char* name;
  const char* before;
  const char* after;
  const char* change;
};

class ChangeText : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangeText, NamesOnlyWhatChanged) {
  const ChangeCase& c = GetParam();
  EXPECT_EQ(change_text(*parts(c.before), *parts(c.after)), c.change);
}

// In a change, 0 means unchanged and "v" carries a new value. "o" lists every member of the new
// object, so a member left out is gone. "a" builds the new array from new values and [start,
// count] runs of the old one: in the moved case [2,1] takes the 3 and [0,2] then takes 1 and 2. A
// run may use an old element again, as in the repeated case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChangeText,
    ::testing::Values(
        ChangeCase{"same", R"({"a":[1,2],"b":"x"})", R"({"a":[1,2],"b":"x"})", "0"},
        ChangeCase{"member", R"({"a":[1,2],"b":"x"})", R"({"a":[1,2],"b":"y"})", R"({"o":[["a",0],["b",{"v":"y"}]]})"},
        ChangeCase{"member_added", R"({"a":1})", R"({"a":1,"b\"":2})", R"({"o":[["a",0],["b\"",{"v":2}]]})"},
        ChangeCase{"member_removed", R"({"a":1,"b":2})", R"({"b":2})", R"({"o":[["b",0]]})"},
        ChangeCase{"element", R"({"a":[{"i":1},{"i":2},{"i":3}]})", R"({"a":[{"i":1},{"i":9},{"i":3}]})",
                   R"({"o":[["a",{"a":[[0,1],{"v":{"i":9}},[2,1]]}]]})"},
        ChangeCase{"added_in_front", R"({"a":[1,2,3]})", R"({"a":[0,1,2,3]})", R"({"o":[["a",{"a":[{"v":0},[0,3]]}]]})"},
        ChangeCase{"removed", R"({"a":[1,2,3]})", R"({"a":[1,3]})", R"({"o":[["a",{"a":[[0,1],[2,1]]}]]})"},
        ChangeCase{"moved", R"({"a":[1,2,3]})", R"({"a":[3,1,2]})", R"({"o":[["a",{"a":[[2,1],[0,2]]}]]})"},
        ChangeCase{"repeated", R"({"a":[1,2]})", R"({"a":[1,2,1]})", R"({"o":[["a",{"a":[[0,2],[0,1]]}]]})"},
        ChangeCase{"emptied", R"({"a":[1]})", R"({"a":[]})", R"({"o":[["a",{"a":[]}]]})"},
        ChangeCase{"shape", R"({"a":[1]})", R"({"a":{"x":1}})", R"({"o":[["a",{"v":{"x":1}}]]})"},
        ChangeCase{"root_shape", R"({"a":1})", R"([1])", R"({"v":[1]})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChangeText, SharedPartsNeedNoComparison) {
  // Both objects point to this one part, so it must come out as 0.
  const JsonPartPtr list = parts(R"([{"i":1},{"i":2}])");
  const JsonPartPtr before = JsonPart::object({{"list", list}, {"n", JsonPart::text("1")}});
  const JsonPartPtr after = JsonPart::object({{"list", list}, {"n", JsonPart::text("2")}});
  EXPECT_EQ(change_text(*before, *after), R"({"o":[["list",0],["n",{"v":2}]]})");
}

// The kind given here is the key under which values are kept and under which the page reports its
// ids.
CommandResult snapshot(std::string_view json) { return CommandResult("snapshot", parts(json)); }

TEST(KeptValues, AValueComesWholeUntilThePageHoldsOne) {
  KeptValues kept;
  const PageReply first = kept.reply_for(snapshot(R"({"a":1})"), {});
  EXPECT_EQ(first.kind, "snapshot");
  EXPECT_EQ(first.base, std::nullopt);
  EXPECT_EQ(first.text, R"({"a":1})");

  // The last argument is what the page says it holds: a list of ids for each kind.
  const PageReply second = kept.reply_for(snapshot(R"({"a":2})"), {{"snapshot", {first.id}}});
  EXPECT_NE(second.id, first.id);
  EXPECT_EQ(second.base, first.id);
  EXPECT_EQ(second.text, R"({"o":[["a",{"v":2}]]})");

  // The same value again keeps its id: the page returns what it holds.
  const PageReply same = kept.reply_for(snapshot(R"({"a":2})"), {{"snapshot", {second.id}}});
  EXPECT_EQ(same.id, second.id);
  EXPECT_EQ(same.base, second.id);
  EXPECT_EQ(same.text, "0");
}

TEST(KeptValues, TheNewestHeldValueIsTheBase) {
  KeptValues kept;
  const PageReply one = kept.reply_for(snapshot(R"({"a":1})"), {});
  const PageReply two = kept.reply_for(snapshot(R"({"a":2})"), {{"snapshot", {one.id}}});
  // The page holds both values and an unknown id. The base is the later value, which equals the
  // new one, so the change is 0.
  const PageReply three = kept.reply_for(snapshot(R"({"a":2})"), {{"snapshot", {two.id, one.id, 999}}});
  EXPECT_EQ(three.base, two.id);
  EXPECT_EQ(three.text, "0");
  // Held values of another kind, or ids the shell never gave, give no base.
  EXPECT_EQ(kept.reply_for(snapshot(R"({"a":3})"), {{"other", {two.id}}}).base, std::nullopt);
  EXPECT_EQ(kept.reply_for(snapshot(R"({"a":3})"), {{"snapshot", {999}}}).base, std::nullopt);
}

TEST(KeptValues, OnlyTheLastFewValuesOfAKindAreKept) {
  KeptValues kept;
  const PageReply oldest = kept.reply_for(snapshot(R"({"a":0})"), {});
  // These four push the first value out. Its id then gives no base, and the text is sent whole
  // although the page holds an equal value.
  for (int i = 1; i <= 4; ++i) kept.reply_for(snapshot(R"({"a":)" + std::to_string(i) + "}"), {});
  const PageReply reply = kept.reply_for(snapshot(R"({"a":0})"), {{"snapshot", {oldest.id}}});
  EXPECT_EQ(reply.base, std::nullopt);
  EXPECT_EQ(reply.text, R"({"a":0})");
}

TEST(KeptValues, PlainResultsAreNotKept) {
  KeptValues kept;
  // A result without a kind is sent whole, even if the page reports an id.
  const PageReply reply = kept.reply_for(CommandResult(std::string(R"({"a":1})")), {{"snapshot", {1}}});
  EXPECT_EQ(reply.kind, "");
  EXPECT_EQ(reply.base, std::nullopt);
  EXPECT_EQ(reply.text, R"({"a":1})");
}

}  // namespace
}  // namespace tonwick
