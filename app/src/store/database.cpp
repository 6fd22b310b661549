/*
 * Reads the text of "library.json" into a Database, writes it back, turns it into JSON values and
 * compares two libraries. Reading starts from the defaults and overwrites the members that the
 * text holds; members with unknown names are collected on the way and written out again after the
 * known ones. The three ways to serialize share write_database, so they differ only in where the
 * text goes. Members are listed by hand in the reader, the writers, the value conversions and the
 * comparisons, so a new member has to be added in each of these places.
 */
#include "store/database.h"

#include "util/json_reader.h"
#include "util/json_writer.h"
#include "util/uuid.h"

#include <algorithm>
#include <set>

namespace tonwick {
namespace {

// Indexed by the enum's value, so the order must be that of PracticePanelContent: `pitch` has the
// value 1 and gives "pitch".
constexpr std::string_view kPanelContentNames[] = {"memo", "pitch", "both"};

// The accepted names are spelled out here a second time; a change to kPanelContentNames needs the
// same change in this text.
std::string unknown_variant_message(std::string_view name) {
  return "unknown variant `" + std::string(name) + "`, expected one of `memo`, `pitch`, `both`";
}

// Reads the typed records of "library.json" member by member, so that every
// fault is reported where it stands in the file.
class DatabaseReader {
 public:
  explicit DatabaseReader(std::string_view text) : reader_(text) {}

  // finish() is reached only when the root object was read without a fault. After a false return
  // `db` may be partly filled and must not be used.
  bool read(Database& db) {
    return read_record("struct Database", db.unknown_members,
                       [&](const std::string& name, bool& known) { return read_database_member(db, name, known); }) &&
           reader_.finish();
  }
  const std::string& error() const { return reader_.error(); }

 private:
  // Reads one typed object: each known member at most once, unknown members kept as found.
  template <typename ReadMember>
  bool read_record(std::string_view expected, UnknownMembers& unknown, ReadMember read_member) {
    if (!reader_.begin_object(expected)) return false;
    // Belongs to this one call, so a nested record has its own set and may use a name that also
    // occurs in the record around it.
    std::set<std::string> seen;
    std::string name;
    while (true) {
      bool has_member = false;
      if (!reader_.next_member(name, has_member)) return false;
      if (!has_member) return true;
      // The contract with `read_member`: it either reads the member's value, or sets `known` to
      // false and leaves the value unread for the code below.
      bool known = true;
      if (!read_member(name, known)) return false;
      if (!known) {
        Json value;
        if (!reader_.read_value(value)) return false;
        // Names that aren't known skip the duplicate check: if one occurs twice, both entries are
        // kept in file order.
        unknown.emplace_back(name, std::move(value));
        continue;
      }
      // The test comes after the value was read, so a repeated member has already replaced the
      // first one in the record. That does no harm, because the failure makes deserialize() drop
      // the whole database.
      if (!seen.insert(name).second) return reader_.fail_after_value("duplicate field `" + name + "`");
    }
  }

  bool read_database_member(Database& db, const std::string& name, bool& known);
  bool read_permissions_member(Permissions& p, const std::string& name, bool& known);
  bool read_preferences_member(Preferences& p, const std::string& name, bool& known);

  // Tells two faults apart: an integer outside the range is an invalid value, anything that isn't
  // an integer an invalid type. With `max` at UINT32_MAX, 4294967296 is refused as a value, while
  // a text or a fraction is refused as a type.
  bool read_unsigned(std::uint64_t max, std::string_view expected, std::uint64_t& out) {
    Json value;
    if (!reader_.read_value(value)) return false;
    if (value.is_number_integer()) {  // signed and unsigned integers alike
      const auto number = as_non_negative_integer(value);
      if (number && *number <= max) {
        out = *number;
        return true;
      }
      return reader_.fail_after_value("invalid value: " + describe_json_value(value) + ", expected " +
                                      std::string(expected));
    }
    return reader_.fail_invalid_type(value, expected);
  }

  bool read_bool(bool& out) {
    Json value;
    if (!reader_.read_value(value)) return false;
    if (!value.is_boolean()) return reader_.fail_invalid_type(value, "a boolean");
    out = value.get<bool>();
    return true;
  }

  bool read_text(std::string& out) {
    Json value;
    if (!reader_.read_value(value)) return false;
    if (!value.is_string()) return reader_.fail_invalid_type(value, "a string");
    // The parsed value is local and not needed again, so its text is moved out instead of copied.
    out = std::move(value.get_ref<std::string&>());
    return true;
  }

  // Checks only that the value is an array. The elements are taken as they are, whatever their
  // kind or members, and replace what `out` held before.
  bool read_records(std::vector<Json>& out) {
    Json value;
    if (!reader_.read_value(value)) return false;
    if (!value.is_array()) return reader_.fail_invalid_type(value, "a sequence");
    out = std::move(value.get_ref<Json::array_t&>());
    return true;
  }

  bool read_text_map(std::map<std::string, std::string>& out) {
    Json value;
    if (!reader_.read_value(value)) return false;
    if (!value.is_object()) return reader_.fail_invalid_type(value, "a map");
    // The file's map replaces the old one as a whole; entries are not merged.
    out.clear();
    for (auto& [name, member] : value.get_ref<Json::object_t&>()) {
      if (!member.is_string()) return reader_.fail_invalid_type(member, "a string");
      // The JSON object is already sorted by name, so each entry belongs at the end and the hint
      // spares a search. A wrong hint would cost time, not order.
      out.emplace_hint(out.end(), name, std::move(member.get_ref<std::string&>()));
    }
    return true;
  }

  // Accepts two spellings of a variant: "pitch" and {"pitch": null} both give
  // PracticePanelContent::pitch. The writer knows only the text form, so the object form turns
  // into text at the next save.
  bool read_panel_content(PracticePanelContent& out) {
    Json value;
    if (!reader_.read_value(value)) return false;
    std::expected<PracticePanelContent, std::string> content;
    if (value.is_string()) {
      content = practice_panel_content_from_name(value.get_ref<const std::string&>());
    } else if (value.is_object()) {
      content = practice_panel_content_from_json_object(value);
    } else {
      return reader_.fail_invalid_type(value, "string or map");
    }
    // The two conversion functions know nothing of the reader and return a bare message; passing
    // it through the reader makes it the reader's own error, which deserialize() returns.
    if (!content) return reader_.fail_after_value(content.error());
    out = *content;
    return true;
  }

  JsonReader reader_;
};

// Handles one member of the root object. A member that the file lacks never gets here and so keeps
// its value from defaults().
bool DatabaseReader::read_database_member(Database& db, const std::string& name, bool& known) {
  std::uint64_t number = 0;
  if (name == "schema") {
    if (!read_unsigned(UINT32_MAX, "u32", number)) return false;
    db.schema = static_cast<std::uint32_t>(number);
    return true;
  }
  if (name == "recordings") return read_records(db.recordings);
  if (name == "sessions") return read_records(db.sessions);
  if (name == "memos") return read_records(db.memos);
  if (name == "categories") return read_text_map(db.categories);
  if (name == "tag_colors") return read_text_map(db.tag_colors);
  if (name == "taxonomy_revision") return read_text(db.taxonomy_revision);
  if (name == "presets") return read_records(db.presets);
  if (name == "selected_preset") {
    Json value;
    // Peek through a generic read: null or an unsigned 64-bit integer.
    if (!reader_.read_value(value)) return false;
    if (value.is_null()) {
      db.selected_preset.reset();
      return true;
    }
    // Only the kind of number is checked here, not whether a preset with that slot exists.
    if (const auto preset = as_non_negative_integer(value)) {
      db.selected_preset = *preset;
      return true;
    }
    // An integer that gets this far was turned down above, so its value is at fault; anything else
    // has the wrong type.
    if (value.is_number_integer()) {
      return reader_.fail_after_value("invalid value: " + describe_json_value(value) + ", expected u64");
    }
    return reader_.fail_invalid_type(value, "u64");
  }
  if (name == "permissions") {
    // The nested record collects its unknown members in its own list, so they are written back
    // inside "permissions" and not at the root.
    return read_record("struct Permissions", db.permissions.unknown_members,
                       [&](const std::string& member, bool& member_known) {
                         return read_permissions_member(db.permissions, member, member_known);
                       });
  }
  if (name == "language") return read_text(db.language);
  if (name == "theme") return read_text(db.theme);
  if (name == "daily_goal") return read_unsigned(UINT64_MAX, "u64", db.daily_goal);
  if (name == "preferences") {
    return read_record("struct Preferences", db.preferences.unknown_members,
                       [&](const std::string& member, bool& member_known) {
                         return read_preferences_member(db.preferences, member, member_known);
                       });
  }
  // The value must stay unread here: read_record() reads it itself and keeps it among the unknown
  // members.
  known = false;
  return true;
}

// Permissions that the file doesn't mention stay off: {"enabled": true} alone leaves the other
// switches false. As at the root, an unknown name is reported with its value unread.
bool DatabaseReader::read_permissions_member(Permissions& p, const std::string& name, bool& known) {
  if (name == "enabled") return read_bool(p.enabled);
  if (name == "library") return read_bool(p.library);
  if (name == "taxonomy_read") return read_bool(p.taxonomy_read);
  if (name == "taxonomy_manage") return read_bool(p.taxonomy_manage);
  if (name == "transcript") return read_bool(p.transcript);
  known = false;
  return true;
}

// The text members take any text without a check against known names; only
// "practice_panel_content" is limited to a fixed set.
bool DatabaseReader::read_preferences_member(Preferences& p, const std::string& name, bool& known) {
  if (name == "default_mode") return read_text(p.default_mode);
  if (name == "show_milliseconds") return read_bool(p.show_milliseconds);
  if (name == "show_practice_memo") return read_bool(p.show_practice_memo);
  if (name == "practice_text_dock") return read_text(p.practice_text_dock);
  if (name == "practice_panel_content") return read_panel_content(p.practice_panel_content);
  if (name == "show_recording_presets") return read_bool(p.show_recording_presets);
  if (name == "compact_history") return read_bool(p.compact_history);
  known = false;
  return true;
}

void write_records(JsonWriter& writer, std::string_view name, const std::vector<Json>& records) {
  writer.key(name);
  writer.records(records);
}

// The map is walked in key order, so equal maps give equal text whatever order their entries were
// added in.
void write_text_map(JsonWriter& writer, std::string_view name, const std::map<std::string, std::string>& map) {
  writer.key(name);
  writer.begin_object();
  for (const auto& [key, text] : map) {
    writer.key(key);
    writer.string(text);
  }
  writer.end_object();
}

// Call it after the known members and before end_object(). Lists filled by the reader can't repeat
// a known name, because read_record() puts only unmatched names there.
void write_unknown_members(JsonWriter& writer, const UnknownMembers& members) {
  for (const auto& [name, value] : members) {
    writer.key(name);
    writer.value(value);
  }
}

// The order of these calls is the member order in the file; moving one changes the bytes of every
// later save.
void write_permissions(JsonWriter& writer, const Permissions& p) {
  writer.begin_object();
  writer.key("enabled"); writer.boolean(p.enabled);
  writer.key("library"); writer.boolean(p.library);
  writer.key("taxonomy_read"); writer.boolean(p.taxonomy_read);
  writer.key("taxonomy_manage"); writer.boolean(p.taxonomy_manage);
  writer.key("transcript"); writer.boolean(p.transcript);
  write_unknown_members(writer, p.unknown_members);
  writer.end_object();
}

void write_preferences(JsonWriter& writer, const Preferences& p) {
  writer.begin_object();
  writer.key("default_mode"); writer.string(p.default_mode);
  writer.key("show_milliseconds"); writer.boolean(p.show_milliseconds);
  writer.key("show_practice_memo"); writer.boolean(p.show_practice_memo);
  writer.key("practice_text_dock"); writer.string(p.practice_text_dock);
  writer.key("practice_panel_content"); writer.value(practice_panel_content_to_value(p.practice_panel_content));
  writer.key("show_recording_presets"); writer.boolean(p.show_recording_presets);
  writer.key("compact_history"); writer.boolean(p.compact_history);
  write_unknown_members(writer, p.unknown_members);
  writer.end_object();
}

// Writes the root object in the fixed member order of the file. Unknown root members come last,
// after the whole "preferences" object, so a file that had them further up gets them moved to the
// end.
void write_database(JsonWriter& writer, const Database& db) {
  writer.begin_object();
  writer.key("schema"); writer.unsigned_integer(db.schema);
  write_records(writer, "recordings", db.recordings);
  write_records(writer, "sessions", db.sessions);
  write_records(writer, "memos", db.memos);
  write_text_map(writer, "categories", db.categories);
  write_text_map(writer, "tag_colors", db.tag_colors);
  writer.key("taxonomy_revision"); writer.string(db.taxonomy_revision);
  write_records(writer, "presets", db.presets);
  writer.key("selected_preset");
  // An empty selection is written as null, not left out; the reader turns null back into an empty
  // selection.
  db.selected_preset ? writer.unsigned_integer(*db.selected_preset) : writer.null();
  writer.key("permissions"); write_permissions(writer, db.permissions);
  writer.key("language"); writer.string(db.language);
  writer.key("theme"); writer.string(db.theme);
  writer.key("daily_goal"); writer.unsigned_integer(db.daily_goal);
  writer.key("preferences"); write_preferences(writer, db.preferences);
  write_unknown_members(writer, db.unknown_members);
  writer.end_object();
}

Json records_to_value(const std::vector<Json>& records) { return Json(Json::array_t(records)); }

Json text_map_to_value(const std::map<std::string, std::string>& map) {
  // Made an object from the start, because a default Json is null and an empty map would otherwise
  // come out as null instead of {}.
  Json object = Json::object();
  for (const auto& [key, text] : map) object[key] = text;
  return object;
}

// Position counts: the same records in another order are not equal. json_strict_equal is used
// because the JSON library's own == takes 1 and 1.0 for equal, though they are written
// differently.
bool records_equal(const std::vector<Json>& a, const std::vector<Json>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!json_strict_equal(a[i], b[i])) return false;
  }
  return true;
}

// Compares names and values in sequence, so the same members in another order count as a
// difference, just as they would in the written text. Lists of different length are unequal.
bool unknown_members_equal(const UnknownMembers& a, const UnknownMembers& b) {
  return std::ranges::equal(a, b, [](const auto& x, const auto& y) {
    return x.first == y.first && json_strict_equal(x.second, y.second);
  });
}

// Written out by hand because the unknown members need the strict comparison. A switch missing
// from this list could change without databases_equal() noticing.
bool permissions_equal(const Permissions& a, const Permissions& b) {
  return a.enabled == b.enabled && a.library == b.library && a.taxonomy_read == b.taxonomy_read &&
         a.taxonomy_manage == b.taxonomy_manage && a.transcript == b.transcript &&
         unknown_members_equal(a.unknown_members, b.unknown_members);
}

// Follows the same rule as permissions_equal(): each preference has to be named here for a change
// in it to count.
bool preferences_equal(const Preferences& a, const Preferences& b) {
  return a.default_mode == b.default_mode && a.show_milliseconds == b.show_milliseconds &&
         a.show_practice_memo == b.show_practice_memo && a.practice_text_dock == b.practice_text_dock &&
         a.practice_panel_content == b.practice_panel_content &&
         a.show_recording_presets == b.show_recording_presets && a.compact_history == b.compact_history &&
         unknown_members_equal(a.unknown_members, b.unknown_members);
}

}  // namespace

// Each call makes a new taxonomy revision, so two results of this function are not equal under
// databases_equal().
Database Database::defaults() {
  Database db;
  db.taxonomy_revision = new_id();
  // Slots count from 1, and each preset's name is its slot as text: the first has the name "1" and
  // the slot number 1.
  for (std::uint64_t slot = 1; slot <= 3; ++slot) {
    db.presets.push_back(
        Json{{"category", nullptr}, {"name", std::to_string(slot)}, {"slot", slot}, {"tags", Json::array()}});
  }
  return db;
}

std::expected<Database, std::string> Database::deserialize(std::string_view text) {
  // The defaults fill in for whatever the text leaves out. Without "presets" the library gets the
  // three empty ones, and without "taxonomy_revision" a new one at each read; a present "presets":
  // [] replaces the defaults and leaves none.
  Database db = defaults();
  DatabaseReader reader(text);
  if (!reader.read(db)) return std::unexpected(reader.error());
  return db;
}

std::string Database::serialize() const {
  std::string out;
  serialize_into(out);
  return out;
}

void Database::serialize_into(std::string& out) const {
  // The writer gets this same string, so text from an earlier call has to be removed first.
  out.clear();
  JsonWriter writer(out, JsonLayout::indented);
  write_database(writer, *this);
}

// Uses the caller's buffers for the whole call, so one scratch must not serve two calls at the
// same time. It gives the same text as serialize(), since layout and write_database() are the
// same.
void Database::serialize_to(ByteSink& sink, JsonScratch& scratch) const {
  scratch.buffer.clear();
  JsonWriter writer(scratch.buffer, JsonLayout::indented, &sink);
  writer.reuse_batch_buffers(scratch.batches);
  write_database(writer, *this);
  // The end of the text may still be in the buffer at this point; without the flush it would not
  // reach the sink.
  writer.flush();
}

// Unlike serialize(), this leaves out the unknown members of the root, the permissions and the
// preferences, so the result can't stand in for the file. The generic records are copied whole,
// with every member they have.
Json Database::to_value() const {
  return Json{
      {"schema", schema},
      {"recordings", records_to_value(recordings)},
      {"sessions", records_to_value(sessions)},
      {"memos", records_to_value(memos)},
      {"categories", text_map_to_value(categories)},
      {"tag_colors", text_map_to_value(tag_colors)},
      {"taxonomy_revision", taxonomy_revision},
      {"presets", records_to_value(presets)},
      {"selected_preset", selected_preset ? Json(*selected_preset) : Json(nullptr)},
      {"permissions", permissions_to_value(permissions)},
      {"language", language},
      {"theme", theme},
      {"daily_goal", daily_goal},
      {"preferences", preferences_to_value(preferences)},
  };
}

// Compares every member of the root, the unknown ones included, so two libraries that differ only
// in a member this program has no name for are still unequal.
bool databases_equal(const Database& a, const Database& b) {
  return a.schema == b.schema && records_equal(a.recordings, b.recordings) &&
         records_equal(a.sessions, b.sessions) && records_equal(a.memos, b.memos) &&
         a.categories == b.categories && a.tag_colors == b.tag_colors &&
         a.taxonomy_revision == b.taxonomy_revision && records_equal(a.presets, b.presets) &&
         a.selected_preset == b.selected_preset && permissions_equal(a.permissions, b.permissions) &&
         a.language == b.language && a.theme == b.theme && a.daily_goal == b.daily_goal &&
         preferences_equal(a.preferences, b.preferences) && unknown_members_equal(a.unknown_members, b.unknown_members);
}

// Gives the known switches only; `unknown_members` is not part of the value.
Json permissions_to_value(const Permissions& p) {
  return Json{{"enabled", p.enabled},
              {"library", p.library},
              {"taxonomy_read", p.taxonomy_read},
              {"taxonomy_manage", p.taxonomy_manage},
              {"transcript", p.transcript}};
}

// Gives the known preferences only, with the panel content as its name and not as the enum's
// number.
Json preferences_to_value(const Preferences& p) {
  return Json{{"default_mode", p.default_mode},
              {"show_milliseconds", p.show_milliseconds},
              {"show_practice_memo", p.show_practice_memo},
              {"practice_text_dock", p.practice_text_dock},
              {"practice_panel_content", practice_panel_content_to_value(p.practice_panel_content)},
              {"show_recording_presets", p.show_recording_presets},
              {"compact_history", p.compact_history}};
}

// `content` must be one of the declared enumerators, because it serves as an index without a range
// check.
Json practice_panel_content_to_value(PracticePanelContent content) {
  return std::string(kPanelContentNames[static_cast<int>(content)]);
}

std::expected<PracticePanelContent, std::string> practice_panel_content_from_name(std::string_view name) {
  // The table position becomes the enum value: "both" is found at 2 and gives
  // PracticePanelContent::both. The match is exact, so "Both" is refused. The bound has to grow
  // with the table.
  for (int i = 0; i < 3; ++i) {
    if (name == kPanelContentNames[i]) return static_cast<PracticePanelContent>(i);
  }
  return std::unexpected(unknown_variant_message(name));
}

std::expected<PracticePanelContent, std::string> practice_panel_content_from_json_object(const Json& object) {
  // Makes the begin() below valid: {} is refused here, and so is an object with two members, where
  // the choice would be unclear.
  if (!object.is_object() || object.size() != 1) {
    return std::unexpected("invalid value: " + describe_json_value(object) + ", expected map with a single key");
  }
  const auto& [name, value] = *object.get_ref<const Json::object_t&>().begin();
  // The name is judged before the value: {"other": 1} reports the unknown variant, while {"memo":
  // 1} reports the invalid type of the 1.
  auto content = practice_panel_content_from_name(name);
  if (!content) return content;
  if (!value.is_null()) return std::unexpected("invalid type: " + describe_json_value(value) + ", expected unit");
  return content;
}

}  // namespace tonwick
