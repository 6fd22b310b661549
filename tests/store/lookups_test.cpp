/*
 * Checks how sessions and recordings are found by id and who may see them. find_session and
 * find_recording return a position in the database's lists or an error code, and
 * resolve_session_take joins both lookups for a set of call arguments. The fixture holds shared,
 * private, trashed and malformed entries to reach each outcome. The last test covers the helpers
 * that read text arguments.
 */
#include "store/store.h"

#include "test_support/store_fixture.h"

#include <gtest/gtest.h>

namespace tonwick {
namespace {

class Lookups : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    auto& db = store().db;
    // The first entry is not an object: the search must step over it yet still count it, so
    // "shared" is at position 1.
    db.sessions = {Json("not a session"), Json{{"id", "shared"}, {"shared", true}},
                   Json{{"id", "private"}, {"shared", false}}, Json{{"id", "other"}, {"shared", true}}};
    db.recordings = {Json{{"id", "in-shared"}, {"session_id", "shared"}},
                     Json{{"id", "in-private"}, {"session_id", "private"}},
                     Json{{"id", "loose"}, {"session_id", nullptr}},
                     Json{{"id", "trashed"}, {"session_id", "shared"}, {"deleted_at", 1}},
                     Json{{"id", "trashed"}, {"session_id", "shared"}, {"deleted_at", nullptr}}};
  }
};

// Folds position and error into one string, so a single table column can expect either.
std::string outcome(const std::expected<std::size_t, std::string>& found) {
  return found ? std::to_string(*found) : found.error();
}

TEST_F(Lookups, FindSession) {
  EXPECT_EQ(outcome(store().find_session("shared", false)), "1");
  EXPECT_EQ(outcome(store().find_session("private", false)), "session_not_shared");
  EXPECT_EQ(outcome(store().find_session("private", true)), "2");
  EXPECT_EQ(outcome(store().find_session("Shared", true)), "session_not_found");
}

// A recording is visible to a local caller, with the library permission, or through a shared
// session. "loose" has no session, so only the first two can open it.
TEST_F(Lookups, FindRecordingVisibility) {
  struct Case {
    const char* id;
    bool local;
    bool library;
    const char* outcome;
  };
  const Case cases[] = {
      {"in-shared", false, false, "0"},
      {"in-private", false, false, "recording_access_denied"},
      {"loose", false, false, "recording_access_denied"},
      {"in-private", true, false, "1"},
      {"in-private", false, true, "1"},
      {"loose", false, true, "2"},
      {"trashed", true, true, "4"},  // the copy in the trash is passed over
      {"missing", true, true, "recording_not_found"},
  };
  for (const Case& c : cases) {
    store().db.permissions.library = c.library;
    EXPECT_EQ(outcome(store().find_recording(c.id, c.local)), c.outcome) << c.id;
  }
  // Removes the live copy of "trashed"; the one left has a deletion time and must not be found,
  // even locally.
  store().db.recordings.pop_back();
  EXPECT_EQ(outcome(store().find_recording("trashed", true)), "recording_not_found");
}

// Each row passes the checks before the one it names. The second has no take_id, yet the private
// session is reported first.
TEST_F(Lookups, ResolveSessionTakeChecksInOrder) {
  struct Case {
    Json arguments;
    const char* error;
  };
  const Case cases[] = {
      {Json{{"take_id", "in-shared"}}, "missing_session_id"},
      {Json{{"session_id", "private"}}, "session_not_shared"},
      {Json{{"session_id", "shared"}}, "missing_take_id"},
      {Json{{"session_id", "shared"}, {"take_id", "in-private"}}, "recording_access_denied"},
      {Json{{"session_id", "other"}, {"take_id", "in-shared"}}, "take_not_in_session"},
  };
  for (const Case& c : cases) EXPECT_EQ(store().resolve_session_take(c.arguments, false).error(), c.error);
  const auto pair = store().resolve_session_take(Json{{"session_id", "shared"}, {"take_id", "in-shared"}}, false);
  ASSERT_TRUE(pair);
  EXPECT_EQ(*pair, (std::pair<std::size_t, std::size_t>{1, 0}));
  // With the permission on, "loose" passes the access check, so the membership check is what
  // refuses it.
  store().db.permissions.library = true;
  EXPECT_EQ(store().resolve_session_take(Json{{"session_id", "shared"}, {"take_id", "loose"}}, false).error(),
            "take_not_in_session");
}

TEST(ArgumentReading, RequiredAndOptionalText) {
  // The bytes E3 80 80 are U+3000, the ideographic space, so blank means more than ASCII spaces.
  const Json arguments{{"a", " kept as is "}, {"blank", "\xE3\x80\x80\t"}, {"number", 3}};
  EXPECT_EQ(required_string_arg(arguments, "a").value(), " kept as is ");
  EXPECT_EQ(required_string_arg(arguments, "blank").error(), "missing_blank");
  EXPECT_EQ(required_string_arg(arguments, "number").error(), "missing_number");
  EXPECT_EQ(required_string_arg(arguments, "absent").error(), "missing_absent");
  EXPECT_EQ(required_string_arg(Json("not an object"), "a").error(), "missing_a");
  // An optional argument of the wrong type reads as empty text, where the required form reports it
  // as missing.
  EXPECT_EQ(optional_string_arg(arguments, "number"), "");
  EXPECT_EQ(optional_string_arg(arguments, "a"), " kept as is ");
}

}  // namespace
}  // namespace tonwick
