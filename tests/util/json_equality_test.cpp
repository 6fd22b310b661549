/*
 * Pins down when two JSON values count as the same: the kind of a number matters as well as its
 * amount, and containers are compared by content at any depth. One shared list of look-alike
 * values drives the heavier tests. They hold json_strict_compare to the rules of an ordering and
 * to agreement with json_strict_equal, and has_strictly_equal_elements to a plain search over
 * pairs. The last tests cover lookups that report an absent or unsuitable value instead of
 * failing.
 */
#include "util/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace tonwick {
namespace {

TEST(JsonStrictEqual, NumbersDifferByKind) {
  EXPECT_FALSE(json_strict_equal(Json(5u), Json(5.0)));
  EXPECT_FALSE(json_strict_equal(Json(-5), Json(-5.0)));
  EXPECT_FALSE(json_strict_equal(Json(5u), Json(-5)));
  // Non-negative integers are one kind whether made signed or unsigned.
  EXPECT_TRUE(json_strict_equal(Json(5), Json(5u)));
  EXPECT_TRUE(json_strict_equal(Json(2.5), Json(2.5)));
}

TEST(JsonStrictEqual, ContainersCompareDeeply) {
  EXPECT_TRUE(json_strict_equal(Json::parse(R"({"a": [1, {"b": null}]})"), Json::parse(R"({"a": [1, {"b": null}]})")));
  EXPECT_FALSE(json_strict_equal(Json::parse(R"({"a": [1, {"b": 1}]})"), Json::parse(R"({"a": [1, {"b": 1.0}]})")));
  EXPECT_FALSE(json_strict_equal(Json::parse(R"([1, 2])"), Json::parse(R"([2, 1])")));
  EXPECT_FALSE(json_strict_equal(Json::parse(R"({"a": 1})"), Json::parse(R"({"b": 1})")));
  EXPECT_FALSE(json_strict_equal(Json(nullptr), Json(false)));
  EXPECT_FALSE(json_strict_equal(Json("1"), Json(1)));
}

// Values that differ only in the kind of their numbers, in order, nesting or a NaN.
std::vector<Json> lookalike_values() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  return {Json(0),
          Json(0u),
          Json(0.0),
          Json(-0.0),
          Json(5),
          Json(5u),
          Json(5.0),
          Json(-5),
          Json(-5.0),
          Json(std::numeric_limits<std::int64_t>::min()),
          Json(std::numeric_limits<std::uint64_t>::max()),
          Json(1e300),
          Json(nan),
          Json("5"),
          Json(""),
          Json(nullptr),
          Json(true),
          Json(false),
          Json::array(),
          Json::array({5}),
          Json::array({5.0}),
          Json::array({5, 1}),
          Json::array({1, 5}),
          Json::array({nan}),
          Json::object(),
          Json{{"a", 5}},
          Json{{"a", 5.0}},
          Json{{"b", 5}},
          Json{{"a", 5}, {"b", 1}},
          Json{{"a", nan}},
          Json{{"a", Json::array({Json{{"b", nullptr}}})}}};
}

// Looks for a NaN at any depth, since a container with a NaN inside is as unequal to itself as the
// NaN alone. Iterating over an object visits its member values, so names play no part.
bool holds_nan(const Json& value) {
  if (value.is_number_float()) return std::isnan(value.get<double>());
  if (!value.is_structured()) return false;
  for (const Json& element : value) {
    if (holds_nan(element)) return true;
  }
  return false;
}

TEST(JsonStrictCompare, OrdersConsistentlyWithStrictEquality) {
  const std::vector<Json> values = lookalike_values();
  for (const Json& a : values) {
    for (const Json& b : values) {
      const int order = json_strict_compare(a, b);
      // Swapping the arguments must give the exact negative, not merely the other sign. For a
      // value against itself this leaves 0 as the result.
      EXPECT_EQ(order, -json_strict_compare(b, a)) << a << " / " << b;
      // NaN is where the two functions part: Json(nan) against itself orders as 0 but is not
      // strictly equal. Looking at a alone is enough, because a b that held a NaN which a lacks
      // and still ordered as 0 would fail here.
      EXPECT_EQ(order == 0 && !holds_nan(a), json_strict_equal(a, b)) << a << " / " << b;
      for (const Json& c : values) {
        // If a comes before b and b before c, a must come before c; a sort gives no dependable
        // result without this.
        if (order < 0 && json_strict_compare(b, c) < 0) {
          EXPECT_LT(json_strict_compare(a, c), 0) << a << " / " << b << " / " << c;
        }
      }
    }
  }
}

// The sorted check gives the answer of comparing every pair, on many small
// lists of look-alike values.
TEST(JsonStrictCompare, FindsEqualElementsLikeComparingEveryPair) {
  const std::vector<Json> values = lookalike_values();
  // The reference answer takes each pair with i < j once, so three elements give (0,1), (0,2) and
  // (1,2). An empty or one-element list has no pairs and gives false, and so does a list that
  // holds nothing but the same NaN twice.
  const auto pairwise = [](const Json::array_t& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      for (std::size_t j = i + 1; j < list.size(); ++j) {
        if (json_strict_equal(list[i], list[j])) return true;
      }
    }
    return false;
  };
  // The fixed seed gives the same lists on each run with the same standard library, so a failure
  // can be repeated.
  std::mt19937 random(20261214);
  std::uniform_int_distribution<std::size_t> pick(0, values.size() - 1);
  std::uniform_int_distribution<std::size_t> length(0, 6);
  int with_equal = 0;
  for (int round = 0; round < 5000; ++round) {
    Json::array_t list;
    // Values are picked with replacement, so one value can land in a list twice.
    for (std::size_t n = length(random); n > 0; --n) list.push_back(values[pick(random)]);
    const bool expected = pairwise(list);
    with_equal += expected ? 1 : 0;
    ASSERT_EQ(has_strictly_equal_elements(list), expected) << Json(list);
  }
  // These limits guard the test itself: outside a tenth to nine tenths of the 5000 lists, one of
  // the two answers would hardly be exercised.
  EXPECT_GT(with_equal, 500) << "the lists should often hold equal elements";
  EXPECT_LT(with_equal, 4500) << "the lists should often hold none";
}

TEST(JsonHelpers, NonNegativeIntegerAcceptsOnlyIntegersWrittenAsSuch) {
  EXPECT_EQ(as_non_negative_integer(Json(7u)), 7u);
  EXPECT_EQ(as_non_negative_integer(Json(7)), 7u);
  EXPECT_EQ(as_non_negative_integer(Json(-7)), std::nullopt);
  EXPECT_EQ(as_non_negative_integer(Json(7.0)), std::nullopt);
  EXPECT_EQ(as_non_negative_integer(Json("7")), std::nullopt);
}

TEST(JsonHelpers, MembersOfNonObjectsAreAbsent) {
  EXPECT_EQ(find_member(Json::array({1}), "a"), nullptr);
  EXPECT_EQ(find_member(Json("text"), "a"), nullptr);
  EXPECT_TRUE(member_or_null(Json(3), "a").is_null());
  // The member exists here but is a number, which string_member reports like a missing one.
  EXPECT_EQ(string_member(Json::parse(R"({"a": 1})"), "a"), std::nullopt);
  EXPECT_EQ(string_member(Json::parse(R"({"a": "x"})"), "a"), "x");
}

}  // namespace
}  // namespace tonwick
