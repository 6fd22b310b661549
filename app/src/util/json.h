#pragma once

// JSON values of the program: nlohmann's json, whose objects are maps sorted by
// member name and whose numbers keep their kind (unsigned, negative, floating).

#include "util/json_fwd.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace tonwick {

// The member `name` of `value`, or nullptr when `value` is not an object or lacks it.
const Json* find_member(const Json& value, std::string_view name);
Json* find_member(Json& value, std::string_view name);

// A copy of the member, or null when `value` lacks it (records read missing members as null).
Json member_or_null(const Json& value, std::string_view name);

// The member's text when it is a string.
std::optional<std::string_view> string_member(const Json& value, std::string_view name);

// True when the member is the JSON value true.
bool member_is_true(const Json& value, std::string_view name);

// The value as a non-negative integer: only integers written without fraction or exponent.
std::optional<std::uint64_t> as_non_negative_integer(const Json& value);

// Equality that keeps the kind of numbers apart: 5 and 5.0 differ, 5 and -5 differ;
// a non-negative integer equals the same value whether made signed or unsigned.
bool json_strict_equal(const Json& a, const Json& b);

// A total order that sorts strictly equal values next to each other: -1, 0 or 1
// as `a` sorts before, with or after `b`. Values that compare 0 are strictly
// equal, except values holding a NaN, which compare 0 only among themselves
// and equal nothing.
int json_strict_compare(const Json& a, const Json& b);

// True when two elements of `values` are strictly equal; O(n log n).
bool has_strictly_equal_elements(const Json::array_t& values);

}  // namespace tonwick
