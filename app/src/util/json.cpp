/*
 * Looks up members of JSON objects without throwing on a missing name or a wrong type, and
 * compares values while keeping the kinds of numbers apart. Equality and order are two separate
 * recursive walks over the same shapes: one answers yes or no, the other gives -1, 0 or 1. Both
 * classify numbers through number_kind, so they agree on which numbers can match at all. The
 * duplicate check relies on that agreement, as it sorts with the order and then tests neighbours
 * with the equality.
 */
#include "util/json.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace tonwick {
namespace {

// The order of the enumerators is the sort order between kinds, since compare_numbers compares the
// enum values: 7 sorts before -3, and -3 before 0.5.
enum class NumberKind { non_negative, negative, floating };

NumberKind number_kind(const Json& value) {
  // Tested first because is_number_integer is also true for unsigned values, and
  // 18446744073709551615 read as std::int64_t would come out negative.
  if (value.is_number_unsigned()) return NumberKind::non_negative;
  if (value.is_number_integer()) {
    return value.get<std::int64_t>() < 0 ? NumberKind::negative : NumberKind::non_negative;
  }
  return NumberKind::floating;
}

bool numbers_equal(const Json& a, const Json& b) {
  const NumberKind kind = number_kind(a);
  if (kind != number_kind(b)) return false;
  switch (kind) {
    case NumberKind::non_negative:
      return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    case NumberKind::negative:
      return a.get<std::int64_t>() == b.get<std::int64_t>();
    case NumberKind::floating:
      return a.get<double>() == b.get<double>();
  }
  return false;
}

template <typename T>
int three_way(const T& a, const T& b) {
  // The bools subtract as integers, so 2 against 5 gives 0 - 1 = -1, and T needs no more than
  // operator<. A NaN would give 0 against every double, which is why doubles go through
  // compare_doubles.
  return (b < a) - (a < b);
}

// NaN sorts after every other double and level with itself.
int compare_doubles(double a, double b) {
  const bool a_nan = std::isnan(a);
  const bool b_nan = std::isnan(b);
  // false sorts before true, so (1.0, NaN) gives -1, (NaN, 1.0) gives 1 and two NaNs give 0.
  // std::ranges::sort needs such a consistent order.
  if (a_nan || b_nan) return three_way(a_nan, b_nan);
  return three_way(a, b);
}

int compare_numbers(const Json& a, const Json& b) {
  const NumberKind kind = number_kind(a);
  if (kind != number_kind(b)) return three_way(kind, number_kind(b));
  switch (kind) {
    case NumberKind::non_negative:
      return three_way(a.get<std::uint64_t>(), b.get<std::uint64_t>());
    case NumberKind::negative:
      return three_way(a.get<std::int64_t>(), b.get<std::int64_t>());
    case NumberKind::floating:
      return compare_doubles(a.get<double>(), b.get<double>());
  }
  return 0;
}

int compare_arrays(const Json::array_t& left, const Json::array_t& right) {
  const std::size_t common = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (const int order = json_strict_compare(left[i], right[i]); order != 0) return order;
  }
  // When the common part is equal the shorter array sorts first: [1,2] before [1,2,0].
  return three_way(left.size(), right.size());
}

int compare_objects(const Json::object_t& left, const Json::object_t& right) {
  // Size decides before any name, so {"z":1} sorts before {"a":1,"b":2}. Past this line the sizes
  // match, so `r` stays in range while `l` does.
  if (left.size() != right.size()) return three_way(left.size(), right.size());
  for (auto l = left.begin(), r = right.begin(); l != left.end(); ++l, ++r) {
    // std::string::compare may return any positive or negative int, so the sign is brought to -1
    // or 1.
    if (const int order = l->first.compare(r->first); order != 0) return order < 0 ? -1 : 1;
    if (const int order = json_strict_compare(l->second, r->second); order != 0) return order;
  }
  return 0;
}

int compare_binaries(const Json::binary_t& left, const Json::binary_t& right) {
  const auto key = [](const Json::binary_t& binary) {
    using Key = std::tuple<const std::vector<std::uint8_t>&, bool, std::uint64_t>;
    // has_subtype keeps bytes without a subtype apart from bytes with one, whatever number
    // subtype() gives for the former. The key refers to the bytes and does not copy them.
    return Key(binary, binary.has_subtype(), binary.subtype());
  };
  return three_way(key(left), key(right));
}

}  // namespace

const Json* find_member(const Json& value, std::string_view name) {
  if (!value.is_object()) return nullptr;
  const auto& members = value.get_ref<const Json::object_t&>();
  const auto found = members.find(name);
  return found == members.end() ? nullptr : &found->second;
}

Json* find_member(Json& value, std::string_view name) {
  // The const_cast gives back no more than the caller had, since `value` came in as a non-const
  // reference.
  return const_cast<Json*>(find_member(static_cast<const Json&>(value), name));
}

Json member_or_null(const Json& value, std::string_view name) {
  const Json* member = find_member(value, name);
  // A member that holds null and a missing member give the same result; use find_member where the
  // difference matters.
  return member ? *member : Json(nullptr);
}

std::optional<std::string_view> string_member(const Json& value, std::string_view name) {
  const Json* member = find_member(value, name);
  if (member == nullptr || !member->is_string()) return std::nullopt;
  // The view points into the string held by `value`, so it is valid only while that member lives
  // unchanged.
  return std::string_view(member->get_ref<const std::string&>());
}

bool member_is_true(const Json& value, std::string_view name) {
  const Json* member = find_member(value, name);
  // get<bool> throws on other types, so is_boolean has to come first; 1 and "true" count as not
  // true.
  return member != nullptr && member->is_boolean() && member->get<bool>();
}

std::optional<std::uint64_t> as_non_negative_integer(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

bool json_strict_equal(const Json& a, const Json& b) {
  // Numbers are settled before the type test, because the same integer may be stored as signed in
  // one value and unsigned in the other, which are different types.
  if (a.is_number() && b.is_number()) return numbers_equal(a, b);
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::null:
      return true;
    case Json::value_t::boolean:
      return a.get<bool>() == b.get<bool>();
    case Json::value_t::string:
      return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case Json::value_t::array: {
      const auto& left = a.get_ref<const Json::array_t&>();
      const auto& right = b.get_ref<const Json::array_t&>();
      if (left.size() != right.size()) return false;
      for (std::size_t i = 0; i < left.size(); ++i) {
        if (!json_strict_equal(left[i], right[i])) return false;
      }
      return true;
    }
    case Json::value_t::object: {
      const auto& left = a.get_ref<const Json::object_t&>();
      const auto& right = b.get_ref<const Json::object_t&>();
      if (left.size() != right.size()) return false;
      // Both maps are sorted by name, so equal objects meet the same name at each step; the size
      // test above keeps `r` in range.
      for (auto l = left.begin(), r = right.begin(); l != left.end(); ++l, ++r) {
        if (l->first != r->first || !json_strict_equal(l->second, r->second)) return false;
      }
      return true;
    }
    default:
      return a == b;  // binary values: not produced by the reader
  }
}

int json_strict_compare(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) return compare_numbers(a, b);
  // The number types stand next to each other in value_t, so a value that is no number sorts on
  // the same side of all of them and the order stays transitive.
  if (a.type() != b.type()) return three_way(static_cast<int>(a.type()), static_cast<int>(b.type()));
  switch (a.type()) {
    case Json::value_t::null:
      return 0;
    case Json::value_t::boolean:
      return three_way(a.get<bool>(), b.get<bool>());
    case Json::value_t::string: {
      const int order = a.get_ref<const std::string&>().compare(b.get_ref<const std::string&>());
      return (order > 0) - (order < 0);
    }
    case Json::value_t::array:
      return compare_arrays(a.get_ref<const Json::array_t&>(), b.get_ref<const Json::array_t&>());
    case Json::value_t::object:
      return compare_objects(a.get_ref<const Json::object_t&>(), b.get_ref<const Json::object_t&>());
    case Json::value_t::binary:
      return compare_binaries(a.get_binary(), b.get_binary());
    default:
      return 0;  // discarded values: equal to nothing, see json_strict_equal
  }
}

// Sorting brings strictly equal elements together; a run of elements that
// compare 0 is either all strictly equal or all holding a NaN, so neighbours suffice.
bool has_strictly_equal_elements(const Json::array_t& values) {
  // Sorting pointers leaves the caller's array in its order and copies no elements.
  std::vector<const Json*> sorted;
  sorted.reserve(values.size());
  for (const Json& value : values) sorted.push_back(&value);
  std::ranges::sort(sorted, [](const Json* a, const Json* b) { return json_strict_compare(*a, *b) < 0; });
  // Tests equality and not a compare result of 0, so two NaNs are not reported. [5,5.0,5] sorts to
  // 5, 5, 5.0 and gives true.
  return std::ranges::adjacent_find(sorted, [](const Json* a, const Json* b) { return json_strict_equal(*a, *b); }) !=
         sorted.end();
}

}  // namespace tonwick
