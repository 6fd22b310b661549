/*
 * Implements the tools that list, colour and rename categories and tags, and those that list and
 * select recording presets. Categories and tag colours are maps from name to colour in `db`, while
 * takes, sessions and presets refer to a category by its name, so a rename has to reach all of
 * them. Each taxonomy edit must name the current taxonomy_revision and leaves a new one, which the
 * caller needs for its next edit. Nothing here saves: the tools change `db` and leave saving or
 * rolling back to Store::run_tool.
 */
#include "store/tool_families.h"
#include "store/tool_rules.h"
#include "text/unicode_text.h"
#include "util/utf8.h"
#include "util/uuid.h"

#include <array>
#include <set>

namespace tonwick {
namespace {

using ToolResult = Store::ToolResult;
using ColorMap = std::map<std::string, std::string>;

constexpr std::string_view kDefaultColor = "graphite";
constexpr std::array<std::string_view, 6> kPalette = {"graphite", "blue", "mint", "violet", "orange", "pink"};
// Counted in code points, not bytes, after rename_category has trimmed the name.
constexpr std::size_t kMaxCategoryLength = 24;

Json taxonomy_entry(const std::string& name, std::string_view color) {
  return Json{{"name", name}, {"color", color}};
}

// The categories and tags carried by the takes that Store::find_recording lets the caller see.
struct UsedNames {
  std::set<std::string, std::less<>> categories;
  std::set<std::string, std::less<>> tags;
};

// Sets make each name appear once and in sorted order. Takes without a text id, and tags that are
// not text, are passed over.
UsedNames names_of_visible_takes(const Store& store, bool local) {
  UsedNames used;
  for (const Json& recording : store.db.recordings) {
    const auto id = string_member(recording, "id");
    if (!id || !store.find_recording(*id, local)) continue;
    if (const auto category = string_member(recording, "category")) used.categories.emplace(*category);
    const Json* tags = find_member(recording, "tags");
    if (tags == nullptr || !tags->is_array()) continue;
    for (const Json& tag : *tags) {
      if (tag.is_string()) used.tags.insert(tag.get<std::string>());
    }
  }
  return used;
}

ToolResult get_taxonomy(Store& store, const Json& /*arguments*/, bool local) {
  const Permissions& permissions = store.db.permissions;
  // A caller without either taxonomy permission still gets an answer, but with only the names its
  // visible takes carry.
  const bool complete = local || permissions.taxonomy_read || permissions.taxonomy_manage;
  UsedNames used = names_of_visible_takes(store, local);

  Json::array_t categories;
  for (const auto& [name, color] : store.db.categories) {
    if (complete || used.categories.contains(name)) categories.push_back(taxonomy_entry(name, color));
  }
  if (complete) {
    // Adds tags that have a colour but are on no take. With a take tagged "live" and a colour
    // stored for "demo", a complete answer lists both, "live" in graphite; a partial one lists
    // "live" alone if that take is visible.
    for (const auto& [name, color] : store.db.tag_colors) used.tags.insert(name);
  }
  Json::array_t tags;
  for (const std::string& name : used.tags) {
    const auto color = store.db.tag_colors.find(name);
    tags.push_back(taxonomy_entry(name, color == store.db.tag_colors.end() ? kDefaultColor : color->second));
  }
  return Json{{"complete", complete},
              {"revision", store.db.taxonomy_revision},
              {"categories", std::move(categories)},
              {"tags", std::move(tags)},
              {"colors", kPalette}};
}

RuleResult check_taxonomy_revision(const Store& store, const Json& arguments) {
  // A missing or non-text argument reads as "", so it conflicts with any non-empty revision.
  if (optional_string_arg(arguments, "expected_revision") != store.db.taxonomy_revision) {
    return std::unexpected("revision_conflict");
  }
  return {};
}

// Shared by upsert_category and set_tag_color: adds the name or sets its colour.
ToolResult set_color(Store& store, const Json& arguments, bool local, ColorMap& map) {
  if (!local && !store.db.permissions.taxonomy_manage) return std::unexpected("taxonomy_management_denied");
  if (auto checked = check_taxonomy_revision(store, arguments); !checked) return std::unexpected(checked.error());
  auto name = required_string_arg(arguments, "name");
  if (!name) return std::unexpected(name.error());
  std::string color = optional_string_arg(arguments, "color");
  // Without a colour the call keeps the one the name has, so repeating it for an existing name
  // does not reset that name to graphite.
  if (color.empty()) {
    const auto present = map.find(*name);
    color = present == map.end() ? std::string(kDefaultColor) : present->second;
  }
  map[std::move(*name)] = std::move(color);
  // Renewed even when the colour stays the same, so the revision the caller sent is used up by any
  // successful call.
  store.db.taxonomy_revision = new_id();
  return Json{{"revision", store.db.taxonomy_revision}};
}

ToolResult upsert_category(Store& store, const Json& arguments, bool local) {
  return set_color(store, arguments, local, store.db.categories);
}

ToolResult set_tag_color(Store& store, const Json& arguments, bool local) {
  return set_color(store, arguments, local, store.db.tag_colors);
}

// Gives every record whose `member` is the text `from` the text `to`.
void rename_in(std::vector<Json>& records, std::string_view member, std::string_view from, const std::string& to,
               bool renew_metadata_revision) {
  for (Json& record : records) {
    if (string_member(record, member) != from) continue;
    record[std::string(member)] = to;
    // Asked for on takes only, whose metadata has a revision of its own that must change with the
    // category.
    if (renew_metadata_revision) record["metadata_revision"] = new_id();
  }
}

ToolResult rename_category(Store& store, const Json& arguments, bool local) {
  if (!local) return std::unexpected("taxonomy_management_denied");
  if (auto checked = check_taxonomy_revision(store, arguments); !checked) return std::unexpected(checked.error());
  const auto name = required_string_arg(arguments, "name");
  if (!name) return std::unexpected(name.error());
  const auto raw_new_name = required_string_arg(arguments, "new_name");
  if (!raw_new_name) return std::unexpected(raw_new_name.error());
  const std::string new_name(trim_white_space(*raw_new_name));
  if (new_name.empty() || code_point_length(new_name) > kMaxCategoryLength) {
    return std::unexpected("invalid_category");
  }
  ColorMap& categories = store.db.categories;
  // The first test lets a category keep its name: "Demo" to " Demo " trims to "Demo" and passes,
  // where the lookup alone would report that it exists.
  if (new_name != *name && categories.contains(new_name)) return std::unexpected("category_exists");
  const auto old_entry = categories.find(*name);
  if (old_entry == categories.end()) return std::unexpected("category_not_found");
  // The colour must be moved out before the erase, which destroys the entry and makes the iterator
  // invalid.
  std::string color = std::move(old_entry->second);
  categories.erase(old_entry);
  categories[new_name] = std::move(color);

  // These records hold the category as plain text, under a different member in sessions. One left
  // out would keep pointing at a name that is gone from the map.
  rename_in(store.db.recordings, "category", *name, new_name, true);
  rename_in(store.db.sessions, "recording_category", *name, new_name, false);
  rename_in(store.db.presets, "category", *name, new_name, false);
  store.db.taxonomy_revision = new_id();
  return Json{{"revision", store.db.taxonomy_revision}, {"name", new_name}};
}

Json selected_slot(const Database& db) { return db.selected_preset ? Json(*db.selected_preset) : Json(nullptr); }

ToolResult list_recording_presets(Store& store, const Json& /*arguments*/, bool /*local*/) {
  return Json{{"presets", store.db.presets}, {"selected_slot", selected_slot(store.db)}};
}

ToolResult select_recording_preset(Store& store, const Json& arguments, bool /*local*/) {
  // A missing slot reads as null, which clears the selection just as an explicit null does.
  if (auto selected = set_selected_preset(store.db, member_or_null(arguments, "preset_slot")); !selected) {
    return std::unexpected(selected.error());
  }
  return Json{{"selected_slot", selected_slot(store.db)}};
}

constexpr std::array kTaxonomyTools = {
    ToolEntry{"get_taxonomy", get_taxonomy},
    ToolEntry{"upsert_category", upsert_category},
    ToolEntry{"set_tag_color", set_tag_color},
    ToolEntry{"rename_category", rename_category},
    ToolEntry{"list_recording_presets", list_recording_presets},
    ToolEntry{"select_recording_preset", select_recording_preset},
};

}  // namespace

std::span<const ToolEntry> taxonomy_tools() { return kTaxonomyTools; }

}  // namespace tonwick
