#include "util/json.h"

namespace tonwick {
namespace {

enum class NumberKind { non_negative, negative, floating };

NumberKind number_kind(const Json& value) {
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

}  // namespace

const Json* find_member(const Json& value, std::string_view name) {
  if (!value.is_object()) return nullptr;
  const auto& members = value.get_ref<const Json::object_t&>();
  const auto found = members.find(name);
  return found == members.end() ? nullptr : &found->second;
}

Json* find_member(Json& value, std::string_view name) {
  return const_cast<Json*>(find_member(static_cast<const Json&>(value), name));
}

Json member_or_null(const Json& value, std::string_view name) {
  const Json* member = find_member(value, name);
  return member ? *member : Json(nullptr);
}

std::optional<std::string_view> string_member(const Json& value, std::string_view name) {
  const Json* member = find_member(value, name);
  if (member == nullptr || !member->is_string()) return std::nullopt;
  return std::string_view(member->get_ref<const std::string&>());
}

bool member_is_true(const Json& value, std::string_view name) {
  const Json* member = find_member(value, name);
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
      for (auto l = left.begin(), r = right.begin(); l != left.end(); ++l, ++r) {
        if (l->first != r->first || !json_strict_equal(l->second, r->second)) return false;
      }
      return true;
    }
    default:
      return a == b;  // binary values: not produced by the reader
  }
}

}  // namespace tonwick
