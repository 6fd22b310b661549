/*
 * Answers the audio engine's calls from a script that the test shares and can change between
 * calls. Operations such as recording, playing and loading add their name to the script's calls
 * and then return the result set for them, while state reads such as the meter and position leave
 * no trace. The script has no lock, so a test that changes it while another thread uses the engine
 * must order the two itself.
 */
#pragma once

#include "audio/audio_backend.h"
#include "test_support/manual_clock.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tonwick {

// What a FakeBackend does and answers; the test changes it at will.
struct FakeBackendScript {
  std::vector<std::string> calls;  // names of the operations called, in order
  // A default expected<void> holds success, so operations succeed until the test sets an error.
  std::expected<void, std::string> start_result;
  std::optional<std::string> input_interruption;  // answered whatever the engine does
  std::expected<ClipSummary, std::string> stop_result = ClipSummary{"67e55044-10b1-426f-9247-bb680e5fe0c8", {0.5f}, 1000};
  // Serves both play_loop and play_once; `calls` tells which one ran.
  std::expected<void, std::string> play_result;
  std::expected<void, std::string> resume_result;
  std::expected<void, std::string> load_result;
  std::expected<std::string, std::string> wav_result = std::string("RIFF-fake");
  std::optional<std::chrono::nanoseconds> position;
  // Set to false rather than left empty, so the default answer is a definite "not finished".
  std::optional<bool> finished = false;
  // Also feeds level_history and input_level, so the three reads agree.
  MeterSnapshot meter{{0.25f, 0.5f}, 7, 50.0, 0.5f};
  // Affects meter() alone; the other two level reads still answer.
  std::optional<std::string> meter_failure;  // meter() throws std::runtime_error with this text
  std::string loaded_wav;
  LivePitch live_pitch;
};

// An engine that records nothing and plays nothing, but answers as scripted.
class FakeBackend final : public AudioBackend {
 public:
  // The script must not be null, as nearly every method reads it unchecked.
  explicit FakeBackend(std::shared_ptr<FakeBackendScript> script) : script_(std::move(script)) {}

  LivePitch live_pitch() override { return script_->live_pitch; }
  std::string name() const override { return "mic+play"; }
  Status start_recording() override { return note("start_recording", script_->start_result); }
  std::expected<ClipSummary, std::string> stop_recording() override {
    return note("stop_recording", script_->stop_result);
  }
  std::optional<std::string> input_interruption() override { return script_->input_interruption; }
  Status play_loop() override { return note("play_loop", script_->play_result); }
  Status play_once() override { return note("play_once", script_->play_result); }
  void stop_playback() override { script_->calls.push_back("stop_playback"); }
  void pause_playback() override { script_->calls.push_back("pause_playback"); }
  Status resume_playback() override { return note("resume_playback", script_->resume_result); }
  std::optional<std::chrono::nanoseconds> playback_position() override { return script_->position; }
  std::optional<bool> playback_finished() override { return script_->finished; }
  std::vector<float> level_history() override { return script_->meter.levels; }
  float input_level() override { return script_->meter.input_level; }
  MeterSnapshot meter() override {
    if (script_->meter_failure) throw std::runtime_error(*script_->meter_failure);
    return script_->meter;
  }
  std::expected<std::string, std::string> clip_wav_bytes() override {
    return note("clip_wav_bytes", script_->wav_result);
  }
  Status load_clip_wav(std::string_view bytes) override {
    // Kept before the result is chosen, so the bytes can be inspected even when the load is
    // scripted to fail.
    script_->loaded_wav = std::string(bytes);
    return note("load_clip_wav", script_->load_result);
  }

 private:
  // Returns a copy, so the same scripted result answers repeated calls until the test replaces it.
  template <typename Result>
  Result note(const char* call, const Result& result) {
    script_->calls.push_back(call);
    return result;
  }

  std::shared_ptr<FakeBackendScript> script_;
};

}  // namespace tonwick
