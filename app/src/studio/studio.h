#pragma once

#include "platform/opener/opener.h"
#include "session/machine.h"
#include "store/store.h"
#include "util/clock.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonwick {

// A shadowing run: the reference take is played, then the user repeats it, round by round.
struct ReferenceRun {
  std::string take_id;
  std::string stage = "reference";  // "reference", "ready", "recording" or "playback"
  std::vector<std::string> takes;   // recorded by this run, in order, without repeats
  std::string voice = "reference";  // "reference" or "own"
  MonotonicClock::TimePoint stage_started;
  std::uint64_t rounds = 3;
  std::uint64_t round = 1;
  std::uint64_t gap_seconds = 2;
  std::uint64_t duration_ms = 0;
  RecordMode previous_mode = RecordMode::hold_loop;
  bool repeat_playback = false;
};

// The windows whose lost page comes back only after a pause, as the shell's
// window events tell them; meanwhile the window shows its last frame and
// nothing live.
struct PagesAway {
  bool main = false;
  bool mini = false;
};

// A finished take whose save failed (a full disk, a folder that refuses
// writes): kept with its audio, and saved again before the next take starts
// and as the program ends, so that nothing recorded is lost meanwhile.
struct UnsavedTake {
  Json record;  // as it was when the take ended: its time, session and metadata
  std::string wav;
  std::string reason;  // why the last save failed
};

// The error of a take that is not saved yet: "take_not_saved: " and why.
inline constexpr std::string_view kTakeNotSaved = "take_not_saved";
std::string take_not_saved_error(std::string_view reason);

// Makes the audio engine objects of the studio (the real one in the program, a fake in tests).
using BackendFactory = std::function<std::unique_ptr<AudioBackend>()>;

// The desktop facility the studio opens places with. It outlives the studio;
// the program passes the desktop shell's, tests a fake. (The files the user
// chooses are asked for by the shell: see audio_files.h.)
struct DesktopServices {
  Opener& opener;
};

// The practice studio's whole state. Used only under the application lock.
struct Studio {
  Studio(Store opened_store, SessionMachine recorder_machine, SessionMachine background_machine,
         const MonotonicClock& monotonic_clock, DesktopServices desktop)
      : store(std::move(opened_store)),
        recorder(std::move(recorder_machine)),
        background_player(std::move(background_machine)),
        clock(&monotonic_clock),
        opener(&desktop.opener) {}

  Store store;
  SessionMachine recorder;
  SessionMachine background_player;
  std::optional<std::string> background_take_id;
  std::optional<std::string> background_error;
  std::optional<std::string> last_saved_clip_id;
  // Oldest first; a new take starts only once these are saved.
  std::vector<UnsavedTake> unsaved_takes;
  bool mini_origin = false;
  PagesAway pages_away;
  std::optional<ReferenceRun> reference_run;
  std::optional<Json> reference_result;
  std::vector<std::string> comparison_queue;
  std::size_t comparison_queue_index = 0;
  std::optional<std::string> comparison_active_id;
  bool sequence_playing = false;
  std::uint64_t settings_generation = 0;
  std::optional<std::filesystem::path> last_export_path;
  const MonotonicClock* clock;
  Opener* opener;
};

// The recorder's mode for the `default_mode` preference: "continuous" and
// "reference" (shadowing records continuously) give continuous; "hold_loop", and
// a text this version does not know, the default hold-and-loop, as the page
// reads such a preference.
RecordMode recorder_mode_for(std::string_view default_mode);

// Opens the library in `data_dir` and builds the recorder and the background player.
std::expected<Studio, std::string> open_studio(const std::filesystem::path& data_dir,
                                               const BackendFactory& make_backend, DesktopServices desktop,
                                               const MonotonicClock& clock = system_monotonic_clock());

// Whether the page of the take's window ("mini" for a take of the mini window, else "main") is away.
bool page_of_take_away(const Studio& studio);

// The record button: "press", "release", "toggle", "finish", "cancel", "stop", "hold_loop", "continuous".
// A take of a window whose page is away ends unheard: nothing starts playing there unseen.
std::expected<void, std::string> perform_record_action(Studio& studio, std::string_view action);
// The same, answering the studio snapshot after the action.
std::expected<Json, std::string> apply_record_action(Studio& studio, std::string_view action);
// Ends what records as the program ends (or restarts): a shadowing run as
// interrupted, and a take from either window saved as if the user had stopped
// it, without playing it. The error that kept the take from being saved.
std::expected<void, std::string> finish_take_at_exit(Studio& studio);

// Saves the kept takes whose save failed, oldest first: take_not_saved_error
// of the first that still fails.
std::expected<void, std::string> save_unsaved_takes(Studio& studio);
// What is lost with an unsaved take: "the take <id> (<seconds> s) is lost: it could not be saved: <reason>".
std::string lost_take_text(const UnsavedTake& take);

// A take may only start while the active practice session, if any, is still open:
// the session's lookup error, or "session_ended".
std::expected<void, std::string> check_session_open(const Store& store);

// The bytes of a take's audio file.
std::expected<std::string, std::string> read_take_audio(const Studio& studio, std::string_view take_id);
// Plays a stored take on the recorder, once or looped.
std::expected<void, std::string> play_take_clip(Studio& studio, std::string_view take_id, bool loop);
// Stops the comparison's playing state.
std::expected<void, std::string> clear_comparison(Studio& studio);

}  // namespace tonwick
