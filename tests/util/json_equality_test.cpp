#include "util/json.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(string_member(Json::parse(R"({"a": 1})"), "a"), std::nullopt);
  EXPECT_EQ(string_member(Json::parse(R"({"a": "x"})"), "a"), "x");
}

}  // namespace
}  // namespace tonwick
