/*
 * Gives tests an opened Studio on a temporary data folder, with scripted engines, a fake opener
 * and a manual clock. SetUp calls open(), and tests then reach the studio and its store through
 * accessors that need open() to have succeeded. add_take and add_session put rows straight into
 * the store's database instead of going through a recording or a tool call.
 */
#pragma once

#include "platform/dialogs/fake_dialogs.h"
#include "platform/opener/fake_opener.h"
#include "studio/studio.h"
#include "test_support/fake_backend.h"
#include "test_support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tonwick {

// Take ids that the studio tests use.
inline constexpr const char* kTakeId = "67e55044-10b1-426f-9247-bb680e5fe0c8";
inline constexpr const char* kOtherId = "11111111-2222-4333-8444-555555555555";
// The clip that the scripted recorder answers for every take.
inline constexpr const char* kClipId = "67e55044-10b1-426f-9247-bb680e5fe0c8";

// A studio on a fresh data folder whose recorder and background player run scripted engines.
class StudioTest : public ::testing::Test {
 protected:
  void SetUp() override { open(); }

  void open() {
    // The old studio goes before the new one opens the same folder. A test can therefore call
    // open() again to see what was kept on disk; the scripts are shared and carry over.
    studio_.reset();
    std::vector<std::shared_ptr<FakeBackendScript>> scripts = {recorder_script_, background_script_};
    // Engines get their scripts in the order they are made, the recorder's first. A third engine
    // would make at() throw.
    std::size_t made = 0;
    auto opened = open_studio(
        folder_.path(), [&] { return std::make_unique<FakeBackend>(scripts.at(made++)); }, {opener_},
        clock_);
    ASSERT_TRUE(opened) << opened.error();
    studio_.emplace(std::move(*opened));
  }

  Studio& studio() { return *studio_; }
  Store& store() { return studio_->store; }
  const std::filesystem::path& root() const { return folder_.path(); }

  // A take in the library with an audio file on disk.
  void add_take(const std::string& id, std::uint64_t duration_ms = 2000, Json session_id = nullptr) {
    store().db.recordings.push_back(Json{{"id", id},
                                         {"take_id", id},
                                         {"duration_ms", duration_ms},
                                         {"waveform", {0.25, 0.75}},
                                         {"session_id", session_id},
                                         {"deleted_at", nullptr}});
    store().mark_changed();
    // The file holds a short text and no audio, enough to check that it exists, moves or is
    // copied. The temporary stream closes at the end of the statement, so the text is on disk on
    // return.
    std::ofstream(root() / "audio" / (id + ".wav")) << "wav of " << id;
  }

  void add_session(const std::string& id, const std::string& status = "active") {
    store().db.sessions.push_back(Json{{"id", id},
                                       {"status", status},
                                       {"shared", true},
                                       {"recording_category", nullptr},
                                       {"recording_tags", Json::array()},
                                       {"events", Json::array()},
                                       {"sequence", 0}});
    store().mark_changed();
  }

  Phase recorder_phase() { return studio().recorder.snapshot().phase; }

  std::shared_ptr<FakeBackendScript> recorder_script_ = std::make_shared<FakeBackendScript>();
  std::shared_ptr<FakeBackendScript> background_script_ = std::make_shared<FakeBackendScript>();
  ManualClock clock_;
  FakeDialogs dialogs_;
  FakeOpener opener_;

 private:
  TempFolder folder_;
  // Declared last and so destroyed first, while the folder, the clock and the fakes still exist.
  std::optional<Studio> studio_;
};

}  // namespace tonwick
