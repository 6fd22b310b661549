/*
 * Checks how the store wraps a tool call: what is undone when the tool fails, what is saved when
 * it succeeds and when no write happens. The tests hand run_tool_with a small executor in place of
 * the real tools, so that they decide exactly what changes and what is answered. They then compare
 * three things: the library in memory, the run-time members of the store and library.json on disk.
 */
#include "store/store.h"

#include "test_support/store_fixture.h"
#include "util/atomic_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

namespace tonwick {
namespace {

namespace fs = std::filesystem;

class StoreTransaction : public StoreTest {
 protected:
  // Saving here puts library.json on disk, so that tests can read it or its time before any tool
  // runs. Access is switched on because some calls are made as the assistant.
  void SetUp() override {
    StoreTest::SetUp();
    store().db.permissions.enabled = true;
    ASSERT_TRUE(store().save());
  }

  fs::path library_file() const { return root() / "library.json"; }

  // If the file is missing the expectation fails and the time returned is zero.
  timespec library_mtime() const {
    struct stat info {};
    EXPECT_EQ(::stat(library_file().c_str(), &info), 0);
    return info.st_mtim;
  }

  // Compares nanoseconds too, since a rewrite may fall within the same second.
  static bool same_time(timespec a, timespec b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }
};

// An executor that changes the library and run-time state, then answers `result`.
Store::ToolExecutor changing_executor(Store::ToolResult result) {
  // The result is captured by value, as the lambda outlives this function. The changes fall into
  // three groups that the store treats differently: library data, run-time selections, and access
  // state (the epoch and the audio grants).
  return [result](Store& store, std::string_view, const Json&, bool) {
    store.db.language = "changed";
    store.db.recordings.push_back(Json{{"id", "new"}});
    store.active_session = "session";
    store.selected_memo = "memo";
    store.comparison_take_ids = {"a", "b"};
    store.comparison_session_id = "session";
    store.access_epoch = "epoch-changed";
    store.audio_grants.insert("s:t");
    return result;
  };
}

TEST_F(StoreTransaction, AssistantCallsAreRefusedWhileAccessIsOff) {
  store().db.permissions.enabled = false;
  bool ran = false;
  const auto executor = [&](Store&, std::string_view, const Json&, bool) -> Store::ToolResult {
    ran = true;
    return Json(nullptr);
  };
  // The access check comes before the executor, so even a name no tool has is answered with
  // "mcp_disabled". The same call from the user interface goes through.
  EXPECT_EQ(store().run_tool_with(executor, "no_such_tool", Json::object(), false).error(), "mcp_disabled");
  EXPECT_FALSE(ran);
  EXPECT_TRUE(store().run_tool_with(executor, "no_such_tool", Json::object(), true));
  EXPECT_TRUE(ran);
}

TEST_F(StoreTransaction, FailedToolRollsBackExactlyTheCheckpointedMembers) {
  store().active_session = "before";
  const std::string before = store().db.serialize();
  const auto result = store().run_tool_with(changing_executor(std::unexpected("boom")), "t", Json::object(), true);
  EXPECT_EQ(result.error(), "boom");
  EXPECT_EQ(store().db.serialize(), before);
  // The earlier session must return, not just be cleared, which is why the test sets one first.
  EXPECT_EQ(store().active_session, "before");
  EXPECT_FALSE(store().selected_memo);
  EXPECT_TRUE(store().comparison_take_ids.empty());
  EXPECT_FALSE(store().comparison_session_id);
  // Access changes are never rolled back.
  EXPECT_EQ(store().access_epoch, "epoch-changed");
  EXPECT_EQ(store().audio_grants.count("s:t"), 1u);
  EXPECT_EQ(read_file(library_file()).value(), before);
}

TEST_F(StoreTransaction, SuccessfulChangeIsSaved) {
  const auto result = store().run_tool_with(changing_executor(Json{{"ok", true}}), "t", Json::object(), false);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["ok"], true);
  // The file holds exactly the serialized library, so memory and disk can be compared as text.
  EXPECT_EQ(read_file(library_file()).value(), store().db.serialize());
  EXPECT_NE(read_file(library_file()).value().find("\"changed\""), std::string::npos);
}

TEST_F(StoreTransaction, ReadOnlyToolDoesNotWrite) {
  const timespec before = library_mtime();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // so a rewrite would show in the time
  const auto reader = [](Store& store, std::string_view, const Json&, bool) -> Store::ToolResult {
    // A change of run-time state alone is kept, but is no reason to write the library.
    store.active_session = "only run-time state";
    return Json{{"count", store.db.recordings.size()}};
  };
  ASSERT_TRUE(store().run_tool_with(reader, "list", Json::object(), true));
  EXPECT_TRUE(same_time(before, library_mtime()));
  EXPECT_EQ(store().active_session, "only run-time state");
}

TEST_F(StoreTransaction, NumberKindChangeCountsAsChange) {
  // Saved first, so that the file holds 5 and the tool's only change is from an integer to a
  // float. The two are equal in value, so a comparison by value would miss it and leave the file
  // as it was.
  store().db.recordings.push_back(Json{{"duration_ms", 5u}});
  ASSERT_TRUE(store().save());
  const auto to_float = [](Store& store, std::string_view, const Json&, bool) -> Store::ToolResult {
    store.db.recordings[0]["duration_ms"] = 5.0;
    return Json(nullptr);
  };
  ASSERT_TRUE(store().run_tool_with(to_float, "t", Json::object(), true));
  EXPECT_NE(read_file(library_file()).value().find("5.0"), std::string::npos);
}

TEST_F(StoreTransaction, ClassifyDryRunIsOnlyAPreviewWhenTrueItself) {
  const std::string before = read_file(library_file()).value();
  const auto preview =
      store().run_tool_with(changing_executor(Json{{"preview", true}}), "classify_recordings",
                            Json{{"dry_run", true}}, true);
  ASSERT_TRUE(preview);
  // The library is put back although the tool succeeded, and nothing is written.
  EXPECT_EQ(store().db.serialize(), before);
  EXPECT_EQ(read_file(library_file()).value(), before);
  // The run-time members stay as the executor left them.
  EXPECT_EQ(store().active_session, "session");

  // Only JSON true makes a preview; "true" and 1 run as real changes and are saved.
  for (const Json& truthy : {Json("true"), Json(1)}) {
    ASSERT_TRUE(store().run_tool_with(changing_executor(Json(nullptr)), "classify_recordings",
                                      Json{{"dry_run", truthy}}, true));
    EXPECT_NE(read_file(library_file()).value(), before);
  }
  // Another tool's dry_run member means nothing here.
  TempFolder other;
  // A store in its own folder, where no earlier call of this test has saved anything.
  auto fresh = Store::open(other.path());
  ASSERT_TRUE(fresh->run_tool_with(changing_executor(Json(nullptr)), "other", Json{{"dry_run", true}}, true));
  EXPECT_TRUE(fs::exists(other.path() / "library.json"));
}

TEST_F(StoreTransaction, FailedSaveRollsBackAndReturnsTheSaveError) {
  const std::string before = store().db.serialize();
  fs::remove(library_file());
  // A folder in the file's place makes the save fail whatever the user's rights are. The error is
  // EISDIR, number 21 on Linux.
  fs::create_directory(library_file());
  const auto result = store().run_tool_with(changing_executor(Json{{"ok", true}}), "t", Json::object(), true);
  EXPECT_EQ(result.error(), "Is a directory (os error 21)");
  // The tool itself succeeded, yet its changes are undone, so that memory does not run ahead of
  // the disk.
  EXPECT_EQ(store().db.serialize(), before);
  EXPECT_FALSE(store().active_session);
  EXPECT_TRUE(store().comparison_take_ids.empty());
}

TEST_F(StoreTransaction, UnknownToolNamesAreRefusedByName) {
  // The name is matched as given, with its capital and its trailing space, and repeated unchanged
  // in the error.
  EXPECT_EQ(store().run_tool("Get_status ", Json::object(), true).error(), "unknown_tool: Get_status ");
}

}  // namespace
}  // namespace tonwick
