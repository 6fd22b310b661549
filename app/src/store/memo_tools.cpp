/*
 * Implements the memo tools on the store's list of memos and offers them as a table of names and
 * functions. The tools that work on one memo find it through find_memo(), which yields a position
 * in that list. Creating and updating give the memo a new revision, and an update first checks the
 * revision that the caller expects.
 */
#include "store/tool_families.h"
#include "store/tool_rules.h"
#include "util/uuid.h"

#include <array>

namespace tonwick {
namespace {

using ToolResult = Store::ToolResult;

// Carries the id under both names and leaves out the body, which get_memo() returns with the rest
// of the memo.
Json memo_summary(const Json& memo) {
  const Json id = member_or_null(memo, "id");
  return Json{{"id", id},
              {"memo_id", id},
              {"title", member_or_null(memo, "title")},
              {"revision", member_or_null(memo, "revision")}};
}

// The index of the memo named by the `memo_id` argument.
std::expected<std::size_t, std::string> find_memo(const Store& store, const Json& arguments) {
  // A missing or blank id is told apart from an unknown one: the first gives "missing_memo_id",
  // the second "memo_not_found".
  const auto memo_id = required_string_arg(arguments, "memo_id");
  if (!memo_id) return std::unexpected(memo_id.error());
  for (std::size_t i = 0; i < store.db.memos.size(); ++i) {
    if (string_member(store.db.memos[i], "id") == *memo_id) return i;
  }
  return std::unexpected("memo_not_found");
}

ToolResult list_memos(Store& store, const Json& arguments, bool /*local*/) {
  Json::array_t summaries;
  for (const Json& memo : store.db.memos) summaries.push_back(memo_summary(memo));
  return page_items(summaries, arguments, "memos");
}

ToolResult get_memo(Store& store, const Json& arguments, bool /*local*/) {
  const auto index = find_memo(store, arguments);
  if (!index) return std::unexpected(index.error());
  return store.db.memos[*index];
}

ToolResult create_memo(Store& store, const Json& arguments, bool /*local*/) {
  const std::string id = new_id();
  auto title = required_string_arg(arguments, "title");
  if (!title) return std::unexpected(title.error());
  // "id" and "memo_id" must hold the same text, since find_memo() searches by "id". A body that
  // wasn't given becomes empty text.
  Json memo{{"id", id},
            {"memo_id", id},
            {"title", std::move(*title)},
            {"body", optional_string_arg(arguments, "body")},
            {"revision", new_id()}};
  store.db.memos.push_back(memo);
  return memo;
}

ToolResult update_memo(Store& store, const Json& arguments, bool /*local*/) {
  const auto index = find_memo(store, arguments);
  if (!index) return std::unexpected(index.error());
  Json& memo = store.db.memos[*index];
  // Checked before anything is changed, so a refused update leaves the memo as it was.
  if (auto checked = check_expected_revision(memo, "revision", arguments); !checked) {
    return std::unexpected(checked.error());
  }
  // Only members that were given are replaced: arguments with a "body" but no "title" keep the old
  // title.
  for (const std::string_view member : {"title", "body"}) {
    if (const Json* value = find_member(arguments, member)) memo[std::string(member)] = *value;
  }
  // Renewed even when neither member was given, so a revision read before this call is out of date
  // afterwards.
  memo["revision"] = new_id();
  return memo;
}

ToolResult select_memo(Store& store, const Json& arguments, bool /*local*/) {
  const auto index = find_memo(store, arguments);
  if (!index) return std::unexpected(index.error());
  const Json& memo = store.db.memos[*index];
  // Choosing a memo ends the active session's selection.
  store.active_session.reset();
  // The id can be read without a check, because find_memo() matched this memo by its text id.
  store.selected_memo = std::string(*string_member(memo, "id"));
  return memo;
}

constexpr std::array kMemoTools = {
    ToolEntry{"list_memos", list_memos},
    ToolEntry{"get_memo", get_memo},
    ToolEntry{"create_memo", create_memo},
    ToolEntry{"update_memo", update_memo},
    ToolEntry{"select_memo", select_memo},
};

}  // namespace

// The table lives as long as the program, so the returned span stays valid.
std::span<const ToolEntry> memo_tools() { return kMemoTools; }

}  // namespace tonwick
