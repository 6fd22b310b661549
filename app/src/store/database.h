#pragma once

#include "util/byte_sink.h"
#include "util/json.h"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tonwick {

struct JsonScratch;

// Members of a typed record that this program does not know (a newer version
// wrote them), in the order the file gave them; they are written back after
// the known members, as they were found.
using UnknownMembers = std::vector<std::pair<std::string, Json>>;

// The assistant's access switches.
struct Permissions {
  bool enabled = false;
  bool library = false;
  bool taxonomy_read = false;
  bool taxonomy_manage = false;
  bool transcript = false;
  UnknownMembers unknown_members = {};
};

enum class PracticePanelContent { memo, pitch, both };

struct Preferences {
  std::string default_mode = "hold_loop";
  bool show_milliseconds = false;
  bool show_practice_memo = true;
  std::string practice_text_dock = "top";
  PracticePanelContent practice_panel_content = PracticePanelContent::both;
  bool show_recording_presets = true;
  bool compact_history = false;
  UnknownMembers unknown_members = {};
};

// The root of "library.json". Records (recordings, sessions, memos, presets) are
// kept as generic JSON objects so that members no code names survive every save.
struct Database {
  std::uint32_t schema = 1;
  std::vector<Json> recordings;  // newest first
  std::vector<Json> sessions;
  std::vector<Json> memos;
  std::map<std::string, std::string> categories;  // name -> colour name
  std::map<std::string, std::string> tag_colors;  // tag -> colour name
  std::string taxonomy_revision;
  std::vector<Json> presets;
  std::optional<std::uint64_t> selected_preset;
  Permissions permissions;
  std::string language = "ko";
  std::string theme = "light";
  std::uint64_t daily_goal = 5;
  Preferences preferences;
  UnknownMembers unknown_members = {};

  // A new library: three empty presets and a fresh taxonomy revision.
  static Database defaults();

  // Reads "library.json" text; the error is the reader's message with its line and column.
  static std::expected<Database, std::string> deserialize(std::string_view text);

  // The exact bytes of "library.json": declared member order for the typed records
  // with their unknown members after the known ones, name order for every other
  // object, two-space indentation, no final line break.
  std::string serialize() const;
  // The same into `out`, replacing its content but reusing its capacity.
  void serialize_into(std::string& out) const;
  // The same handed to `sink` while it is produced.
  void serialize_to(ByteSink& sink, JsonScratch& scratch) const;

  Database clone() const { return *this; }

  // The whole library as one JSON value (an object sorted by member name).
  Json to_value() const;
};

// Strict equality of two libraries (numbers keep their kind, as json_strict_equal).
bool databases_equal(const Database& a, const Database& b);

Json permissions_to_value(const Permissions& permissions);
Json preferences_to_value(const Preferences& preferences);
Json practice_panel_content_to_value(PracticePanelContent content);

// "memo", "pitch" or "both"; any other text gives the unknown-variant message.
std::expected<PracticePanelContent, std::string> practice_panel_content_from_name(std::string_view name);
// An object with exactly one member named after the variant, whose value is null.
std::expected<PracticePanelContent, std::string> practice_panel_content_from_json_object(const Json& object);

}  // namespace tonwick
