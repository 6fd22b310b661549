/*
 * Pins the library's text format in both directions. Database::deserialize reads JSON into typed
 * members, fills in defaults for absent ones and keeps unknown ones, and serialize writes it all
 * back in a fixed layout. Most checks therefore compare whole texts or run a read, write and read
 * again. Refused input is checked down to the exact message with its line and column. The last
 * tests cover the helpers for the panel choice, strict equality and the conversion to a JSON
 * value.
 */
#include "store/database.h"
#include "test_support/param_names.h"

#include <gtest/gtest.h>

namespace tonwick {
namespace {

// A library as the program writes it: declared member order for the typed
// records, name order inside records, unknown record members, every number kind.
constexpr const char* kGoldenLibrary = R"({
  "schema": 1,
  "recordings": [
    {
      "category": "발음",
      "created_at": 1733000000000,
      "deleted_at": null,
      "duration_ms": 5000,
      "future_member": {
        "nested": [
          5,
          -5,
          5.0,
          1e-7
        ]
      },
      "id": "67e55044-10b1-426f-9247-bb680e5fe0c8",
      "imported": false,
      "metadata_revision": "0b0e1c46-6b2f-4c4e-8d7a-1f6e3c1d2a10",
      "reflection": "",
      "reflection_revision": "8e3b1f1d-2c55-4c4b-9f3a-7d2f3e4b5a61",
      "session_id": null,
      "tags": [
        "a/b",
        "한국어"
      ],
      "take_id": "67e55044-10b1-426f-9247-bb680e5fe0c8",
      "title": "Line \"one\"\n/ 둘",
      "waveform": [
        0.10000000149011612,
        0.0,
        null
      ]
    }
  ],
  "sessions": [],
  "memos": [
    {
      "body": "",
      "id": "m1"
    }
  ],
  "categories": {
    "Accent": "mint",
    "발음": "blue"
  },
  "tag_colors": {},
  "taxonomy_revision": "5d0f3c2a-1b4e-4f6a-8c7d-9e0a1b2c3d4e",
  "presets": [
    {
      "category": null,
      "name": "1",
      "slot": 1,
      "tags": []
    }
  ],
  "selected_preset": 2,
  "permissions": {
    "enabled": true,
    "library": false,
    "taxonomy_read": true,
    "taxonomy_manage": false,
    "transcript": false
  },
  "language": "en",
  "theme": "dark",
  "daily_goal": 18446744073709551615,
  "preferences": {
    "default_mode": "continuous",
    "show_milliseconds": true,
    "show_practice_memo": false,
    "practice_text_dock": "bottom",
    "practice_panel_content": "pitch",
    "show_recording_presets": false,
    "compact_history": true
  }
})";

// Any change in member order, indentation, escaping or number format breaks this test. The sample
// includes 5.0 beside 5, a daily_goal of 2^64 - 1, which a signed or floating type could not hold
// exactly, and Korean text and slashes that must stay unescaped.
TEST(Database, GoldenFileRoundTripsByteForByte) {
  const auto db = Database::deserialize(kGoldenLibrary);
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(db->serialize(), kGoldenLibrary);
  // The sample has a single preset, yet a selection of 2 loads: the reader does not check it
  // against the list, nor pad the list to three.
  EXPECT_EQ(db->selected_preset, 2u);
  EXPECT_EQ(db->preferences.practice_panel_content, PracticePanelContent::pitch);
  EXPECT_EQ(db->categories.begin()->first, "Accent");  // byte order puts ASCII first
}

// No member is required; each absent one takes its own default.
TEST(Database, EmptyObjectGivesDefaults) {
  const auto db = Database::deserialize("{}");
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(db->schema, 1u);
  ASSERT_EQ(db->presets.size(), 3u);
  EXPECT_EQ(db->presets[1], Json::parse(R"({"category": null, "name": "2", "slot": 2, "tags": []})"));
  EXPECT_FALSE(db->selected_preset);
  EXPECT_EQ(db->language, "ko");
  EXPECT_EQ(db->theme, "light");
  EXPECT_EQ(db->daily_goal, 5u);
  EXPECT_FALSE(db->permissions.enabled || db->permissions.library || db->permissions.taxonomy_read ||
               db->permissions.taxonomy_manage || db->permissions.transcript);
  EXPECT_EQ(db->preferences.default_mode, "hold_loop");
  EXPECT_TRUE(db->preferences.show_practice_memo);
  EXPECT_EQ(db->preferences.practice_text_dock, "top");
  EXPECT_EQ(db->preferences.practice_panel_content, PracticePanelContent::both);
  EXPECT_EQ(db->taxonomy_revision.size(), 36u);
  // A library without a revision gets a fresh one at each load, so two loads of the same text
  // differ here.
  EXPECT_NE(Database::deserialize("{}")->taxonomy_revision, db->taxonomy_revision);
}

TEST(Database, DefaultLibraryLayout) {
  Database db = Database::defaults();
  // The generated revision differs from run to run, so a fixed text takes its place before the
  // exact comparison.
  db.taxonomy_revision = "fixed-revision";
  // Typed parts come out in declared order, but the presets are plain JSON objects and come out in
  // name order: category, name, slot, tags. Empty lists and maps stay on one line, and no newline
  // follows the last brace.
  EXPECT_EQ(db.serialize(), R"({
  "schema": 1,
  "recordings": [],
  "sessions": [],
  "memos": [],
  "categories": {},
  "tag_colors": {},
  "taxonomy_revision": "fixed-revision",
  "presets": [
    {
      "category": null,
      "name": "1",
      "slot": 1,
      "tags": []
    },
    {
      "category": null,
      "name": "2",
      "slot": 2,
      "tags": []
    },
    {
      "category": null,
      "name": "3",
      "slot": 3,
      "tags": []
    }
  ],
  "selected_preset": null,
  "permissions": {
    "enabled": false,
    "library": false,
    "taxonomy_read": false,
    "taxonomy_manage": false,
    "transcript": false
  },
  "language": "ko",
  "theme": "light",
  "daily_goal": 5,
  "preferences": {
    "default_mode": "hold_loop",
    "show_milliseconds": false,
    "show_practice_memo": true,
    "practice_text_dock": "top",
    "practice_panel_content": "both",
    "show_recording_presets": true,
    "compact_history": false
  }
})");
}

// Records are kept as JSON, so a record with only an id and an unknown member loads without its
// usual members.
TEST(Database, UnknownRecordMembersAreKept) {
  const auto db = Database::deserialize(R"({"recordings": [{"id": "x", "extra": 1}]})");
  ASSERT_TRUE(db) << db.error();
  EXPECT_NE(db->serialize().find("\"extra\": 1"), std::string::npos);
}

// Members that a newer version wrote, at each level read by type: written back
// after the known members, in the order they were found, values as they were.
struct UnknownMembersCase {
  const char* file;
  const char* written;  // a part of the text written, from the last known member of the record on
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it, a failure would show the struct's raw bytes, pointers included, instead of the
// input.
void PrintTo(const UnknownMembersCase& c, std::ostream* out) { *out << ::testing::PrintToString(std::string(c.file)); }

class DatabaseUnknownMembers : public ::testing::TestWithParam<UnknownMembersCase> {};

TEST_P(DatabaseUnknownMembers, AreWrittenBackAfterTheKnownOnesAsFound) {
  const auto db = Database::deserialize(GetParam().file);
  ASSERT_TRUE(db) << db.error();
  const std::string text = db->serialize();
  EXPECT_NE(text.find(GetParam().written), std::string::npos) << text;
  // The second load starts from the written text, not the original input. The input has no
  // taxonomy_revision, so reading it again would generate another one and the databases would
  // differ.
  const auto again = Database::deserialize(text);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->serialize(), text);
  EXPECT_TRUE(databases_equal(*db, *again));
}

// In the first case zeta and alpha keep their order and move behind preferences, but inside alpha
// the members are sorted, so "b", "a" becomes "a", "b"; 9223372036854775808 is 2^63, one past the
// signed range, and stays an integer. An unknown name that occurs twice is written twice. The last
// case also shows that default_mode takes any string: "bogus" loads and is written back.
INSTANTIATE_TEST_SUITE_P(
    Levels, DatabaseUnknownMembers,
    ::testing::Values(
        UnknownMembersCase{R"({"zeta": 1, "schema": 1, "alpha": {"b": [5, -5, 5.0, 1e300, 9223372036854775808], "a": null}})",
                           R"(    "compact_history": false
  },
  "zeta": 1,
  "alpha": {
    "a": null,
    "b": [
      5,
      -5,
      5.0,
      1e300,
      9223372036854775808
    ]
  }
})"},
        UnknownMembersCase{R"({"extra": "once", "extra": "twice"})", R"(
  "extra": "once",
  "extra": "twice"
})"},
        UnknownMembersCase{R"({"permissions": {"voice_access": true, "enabled": true, "audit": []}})",
                           R"(    "transcript": false,
    "voice_access": true,
    "audit": []
  },
  "language": "ko",)"},
        UnknownMembersCase{R"({"preferences": {"waveform_style": {"bars": 64}, "default_mode": "bogus", "loop_gap_ms": 250}})",
                           R"(  "preferences": {
    "default_mode": "bogus",
    "show_milliseconds": false,
    "show_practice_memo": true,
    "practice_text_dock": "top",
    "practice_panel_content": "both",
    "show_recording_presets": true,
    "compact_history": false,
    "waveform_style": {
      "bars": 64
    },
    "loop_gap_ms": 250
  }
})"}));

// The choice may also be an object with the variant's name as its one member and null as the
// value, which means the same as the plain string "memo".
TEST(Database, PanelContentAcceptsUnitVariantObject) {
  const auto db = Database::deserialize(R"({"preferences": {"practice_panel_content": {"memo": null}}})");
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(db->preferences.practice_panel_content, PracticePanelContent::memo);
}

// Category names are data, not fixed members, so a repeat replaces the earlier value; a repeated
// known member is refused instead.
TEST(Database, LaterCategoryNameWins) {
  const auto db = Database::deserialize(R"({"categories": {"a": "blue", "a": "pink"}})");
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(db->categories.at("a"), "pink");
}

struct RefusedLibrary {
  const char* text;
  // The whole message, position included; a change of wording or of column counting shows up here.
  const char* error;
};

// Prints the input as an escaped string, so that quotes and the empty text stay visible in a
// failure.
void PrintTo(const RefusedLibrary& refused, std::ostream* out) {
  *out << ::testing::PrintToString(std::string(refused.text));
}

class DatabaseRefuses : public ::testing::TestWithParam<RefusedLibrary> {};

TEST_P(DatabaseRefuses, WithTheReadersMessage) {
  const auto db = Database::deserialize(GetParam().text);
  // Stops here if the text was accepted, because error() may be called only when there is no
  // value.
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error(), GetParam().error);
}

// Columns count from 1 and mostly point at the last character read: in {"schema": "1"} the value
// ends at column 14. A repeated member is reported at the end of its second value, so the second 1
// in {"schema": 1, "schema": 1} gives column 25. A whole number out of range is an invalid value,
// such as 4294967296 (2^32) for a u32, while 1.0 is an invalid type even though it is whole. Test
// names are built from the message, so each row needs a distinct one.
INSTANTIATE_TEST_SUITE_P(
    Cases, DatabaseRefuses,
    ::testing::Values(
        RefusedLibrary{"", "EOF while parsing a value at line 1 column 0"},
        RefusedLibrary{"[]", "invalid type: sequence, expected struct Database at line 1 column 2"},
        RefusedLibrary{"\"x\"", "invalid type: string \"x\", expected struct Database at line 1 column 3"},
        RefusedLibrary{"null", "invalid type: null, expected struct Database at line 1 column 4"},
        RefusedLibrary{"{} {}", "trailing characters at line 1 column 4"},
        RefusedLibrary{R"({"schema": "1"})", "invalid type: string \"1\", expected u32 at line 1 column 14"},
        RefusedLibrary{R"({"schema": 4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 21"},
        RefusedLibrary{R"({"schema": 1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 14"},
        RefusedLibrary{R"({"selected_preset": 2.0})", "invalid type: floating point `2.0`, expected u64 at line 1 column 23"},
        RefusedLibrary{R"({"selected_preset": -1})", "invalid value: integer `-1`, expected u64 at line 1 column 22"},
        RefusedLibrary{R"({"daily_goal": "5"})", "invalid type: string \"5\", expected u64 at line 1 column 18"},
        RefusedLibrary{R"({"schema": 1, "schema": 1})", "duplicate field `schema` at line 1 column 25"},
        RefusedLibrary{R"({"permissions": {"enabled": true, "enabled": false}})", "duplicate field `enabled` at line 1 column 50"},
        RefusedLibrary{R"({"extra": 1, "theme": "dark", "extra": 2, "theme": "light"})", "duplicate field `theme` at line 1 column 58"},
        RefusedLibrary{R"({"preferences": {"loop_gap_ms": 1, "compact_history": true, "compact_history": false}})",
                       "duplicate field `compact_history` at line 1 column 84"},
        RefusedLibrary{R"({"permissions": {"enabled": 1}})", "invalid type: integer `1`, expected a boolean at line 1 column 29"},
        RefusedLibrary{R"({"permissions": []})", "invalid type: sequence, expected struct Permissions at line 1 column 18"},
        RefusedLibrary{R"({"preferences": 5})", "invalid type: integer `5`, expected struct Preferences at line 1 column 17"},
        RefusedLibrary{R"({"recordings": {}})", "invalid type: map, expected a sequence at line 1 column 17"},
        RefusedLibrary{R"({"categories": {"a": 1}})", "invalid type: integer `1`, expected a string at line 1 column 23"},
        RefusedLibrary{R"({"language": null})", "invalid type: null, expected a string at line 1 column 17"},
        RefusedLibrary{R"({"preferences": {"practice_panel_content": "Memo"}})",
                       "unknown variant `Memo`, expected one of `memo`, `pitch`, `both` at line 1 column 49"},
        RefusedLibrary{R"({"preferences": {"practice_panel_content": 3}})",
                       "invalid type: integer `3`, expected string or map at line 1 column 44"},
        RefusedLibrary{R"({"preferences": {"practice_panel_content": {"memo": 1}}})",
                       "invalid type: integer `1`, expected unit at line 1 column 54"}),
    [](const ::testing::TestParamInfo<RefusedLibrary>& info) { return error_case_name(info.param.error); });

TEST(PracticePanelContent, FromNameAndObject) {
  EXPECT_EQ(practice_panel_content_from_name("both"), PracticePanelContent::both);
  // The helper's message has no position; when a library is read, the line and column follow the
  // same text.
  EXPECT_EQ(practice_panel_content_from_name("Both").error(),
            "unknown variant `Both`, expected one of `memo`, `pitch`, `both`");
  EXPECT_EQ(practice_panel_content_from_json_object(Json::parse(R"({"pitch": null})")), PracticePanelContent::pitch);
  // Only an object with exactly one member is accepted: with two the choice is ambiguous, with
  // none it is absent. The name must match in case too.
  EXPECT_FALSE(practice_panel_content_from_json_object(Json::parse(R"({"pitch": null, "memo": null})")));
  EXPECT_FALSE(practice_panel_content_from_json_object(Json::object()));
  EXPECT_FALSE(practice_panel_content_from_json_object(Json::parse(R"({"Pitch": null})")));
  EXPECT_EQ(practice_panel_content_to_value(PracticePanelContent::memo), "memo");
}

TEST(Database, EqualityKeepsNumberKinds) {
  Database a = Database::defaults();
  Database b = a.clone();
  EXPECT_TRUE(databases_equal(a, b));
  // 5 and 5.0 are equal as numbers but are written differently, so strict equality must tell them
  // apart; otherwise a change of number kind would go unseen.
  a.recordings.push_back(Json{{"duration_ms", 5u}});
  b.recordings.push_back(Json{{"duration_ms", 5.0}});
  EXPECT_FALSE(databases_equal(a, b));
  // A clone must keep the number kinds as well, or comparing against a saved copy would report a
  // false difference.
  EXPECT_TRUE(json_strict_equal(a.to_value()["recordings"], a.clone().to_value()["recordings"]));
}

// Counts the known members only, as a default database carries no unknown ones. A new member must
// be added to these counts and to the expected layouts above.
TEST(Database, ToValueHasTheFourteenMembers) {
  const Json value = Database::defaults().to_value();
  EXPECT_EQ(value.size(), 14u);
  EXPECT_EQ(value["permissions"].size(), 5u);
  EXPECT_EQ(value["preferences"].size(), 7u);
  // No selection is written as null, not left out, so the member count does not depend on the
  // state.
  EXPECT_TRUE(value["selected_preset"].is_null());
}

}  // namespace
}  // namespace tonwick
