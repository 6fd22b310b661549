/*
 * Checks the import, export and reveal of audio files from the user's request to the stored or
 * written file. Import and export run in two steps: file_question checks the request and says what
 * to ask, then answer_chosen_file does the work with the chosen path. Between them the tests put
 * scripted dialogs, whose answers must be queued before the call. A scripted recorder and a fake
 * opener note what they are asked to do, while conversion and decoding use real audio, with
 * ffprobe as an independent judge of the results.
 */
#include "studio/audio_files.h"
#include "studio/snapshots.h"
#include "studio/tool_handler.h"

#include "audio_convert/export_conversion.h"
#include "audio_convert/import_decoding.h"
#include "test_support/audio_fixtures.h"
#include "test_support/studio_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <stop_token>

namespace tonwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// The session in which the import test starts, to show that an imported take does not join it.
constexpr const char* kTakesSessionId = "S";

// Makes a 440 Hz sine at half of full scale. Samples are interleaved: each frame repeats its value
// once per channel, so 0.5 s at 22,050 Hz in stereo gives 11,025 frames and 22,050 samples. A
// fraction of a frame is dropped.
PcmAudio tone(std::uint32_t rate, std::uint16_t channels, double seconds) {
  PcmAudio pcm{.samples = {}, .sample_rate = rate, .channels = channels};
  const auto frames = static_cast<std::size_t>(seconds * rate);
  for (std::size_t f = 0; f < frames; ++f) {
    const double value = 0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(f) / rate);
    pcm.samples.insert(pcm.samples.end(), channels, static_cast<std::int16_t>(value * 32767));
  }
  return pcm;
}

// A failed encoding is reported as a test failure, and the empty string lets the test go on.
std::string wav_of(const PcmAudio& pcm) {
  auto bytes = encode_wav_bytes(pcm);
  EXPECT_TRUE(bytes) << bytes.error();
  return bytes.value_or("");
}

// What ffprobe reports of a file: "format=...", "codec_name=...", one per line.
std::string probe(const fs::path& file) {
  // Needs ffprobe on the search path. Its error text is joined to the output, so that a file it
  // cannot read shows the reason in the failed comparison. The quotes keep a path with spaces in
  // one piece.
  const std::string command = "ffprobe -v error -show_entries format=format_name:stream=codec_name -of default=nw=1 '" +
                              file.string() + "' 2>&1";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    pclose(pipe);
  }
  return output;
}

class AudioFiles : public StudioTest {
 protected:
  // An operation as the web UI's "operate" runs it; one that asks for a file
  // asks the fake dialogs between its two steps, as the shell does.
  std::expected<Json, std::string> call(std::string_view name, const Json& arguments = Json::object(),
                                        std::stop_token stop = {}) {
    // Operations without a dialog go straight to the handler, as the user interface.
    if (!asks_for_file(name)) return handle_tool(studio(), name, arguments, true);
    const auto question = file_question(studio(), name, arguments);
    // A refused request returns here, before any dialog is shown; tests rely on this when they
    // expect an empty list of dialog requests.
    if (!question) return std::unexpected(question.error());
    const DialogAnswer chosen = ask_user(dialogs_, *question);
    if (!chosen) return std::unexpected(chosen.error());
    auto answer = answer_chosen_file(studio(), name, arguments, *chosen, stop);
    // Some answers only say that the view of the studio is wanted; they are replaced by a full
    // snapshot, which is what the user interface would get.
    if (answer && is_studio_view_answer(*answer)) return studio_snapshot(studio());
    return answer;
  }
  // An unwanted success becomes "ok: " and the reply, so it never equals an expected error and the
  // failure shows what was answered.
  std::string error(std::string_view name, const Json& arguments = Json::object()) {
    const auto reply = call(name, arguments);
    return reply ? "ok: " + reply->dump() : reply.error();
  }

  // A take whose audio file is a real WAV file of `pcm`.
  void add_audio_take(const std::string& id, const Json& title, const PcmAudio& pcm) {
    // The take must be added first: its entry is then the last one, whose title is set, and the
    // real audio replaces the file in the take's place.
    add_take(id);
    store().db.recordings.back()["title"] = title;
    write_bytes(root() / "audio" / (id + ".wav"), wav_of(pcm));
  }

  // Counts a take only when its "imported" member is true itself, so takes added by the tests do
  // not appear.
  std::vector<Json> imported_takes() {
    std::vector<Json> takes;
    for (const Json& take : store().db.recordings) {
      if (member_is_true(take, "imported")) takes.push_back(take);
    }
    return takes;
  }

  std::string stored_audio(const Json& take) {
    return read_bytes(root() / "audio" / (std::string(take["id"]) + ".wav"));
  }

  // Stands for the user's own folder, apart from the data folder of the store, so that a test can
  // check each of them for stray files.
  TempDir files_;
};

// ---- import ----

TEST_F(AudioFiles, ImportCancelledAnswersNullAndStoresNothing) {
  // An empty answer is the user closing the dialog, which is no error.
  dialogs_.queue_answer(std::nullopt);
  const auto reply = call("local_import");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE(reply->is_null());
  EXPECT_TRUE(store().db.recordings.empty());
  const auto requests = dialogs_.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].kind, DialogRequest::Kind::open);
  EXPECT_EQ(requests[0].filter,
            (FileFilter{"Audio", {"wav", "mp3", "m4a", "aac", "mp4", "flac", "ogg", "oga", "aif", "aiff"}}));
  // The recorder is left alone until a file has been chosen.
  EXPECT_TRUE(recorder_script_->calls.empty());
}

TEST_F(AudioFiles, ImportAnswersTheDialogsError) {
  dialogs_.queue_answer(std::unexpected("dialog_unavailable: no display"));
  EXPECT_EQ(error("local_import"), "dialog_unavailable: no display");
}

TEST_F(AudioFiles, ImportedWavThatTheEngineReadsIsStoredByteForByte) {
  add_session(kTakesSessionId);
  store().active_session = kTakesSessionId;
  // The added bytes are not part of the audio. They would be lost if the file were decoded and
  // written again, so finding them in the store proves a plain copy.
  const std::string original = wav_of(tone(48000, 1, 0.5)) + std::string("trailing bytes that a decoder drops");
  write_bytes(files_ / "My take.wav", original);
  dialogs_.queue_answer(files_ / "My take.wav");

  const auto reply = call("local_import");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE(reply->contains("snapshot"));
  const auto takes = imported_takes();
  ASSERT_EQ(takes.size(), 1U);
  EXPECT_EQ(takes[0]["title"], "My take");
  EXPECT_EQ(takes[0]["duration_ms"], 500);
  EXPECT_EQ(takes[0]["session_id"], nullptr);  // even while a session is active
  EXPECT_EQ(takes[0]["waveform"], Json::array());
  EXPECT_EQ(stored_audio(takes[0]), original);
  // Importing the file as it is loads it into the engine twice, while a file that is decoded first
  // is loaded once, as the next test shows.
  EXPECT_EQ(recorder_script_->calls, (std::vector<std::string>{"load_clip_wav", "load_clip_wav"}));
  EXPECT_EQ(recorder_script_->loaded_wav, original);
  EXPECT_EQ(recorder_phase(), Phase::idle);
}

// Only the name's capitals keep this file from being copied. It is decoded instead, so the
// trailing bytes go, while the rate of 22,050 Hz, both channels and all samples stay the same.
TEST_F(AudioFiles, ImportedWavInCapitalsIsDecodedAndWrittenAnew) {
  const PcmAudio pcm = tone(22050, 2, 0.5);
  const std::string original = wav_of(pcm) + std::string("trailing bytes that a decoder drops");
  write_bytes(files_ / "loud.WAV", original);
  dialogs_.queue_answer(files_ / "loud.WAV");

  ASSERT_TRUE(call("local_import"));
  const auto takes = imported_takes();
  ASSERT_EQ(takes.size(), 1U);
  EXPECT_EQ(takes[0]["title"], "loud");
  EXPECT_EQ(takes[0]["duration_ms"], 500);
  EXPECT_EQ(stored_audio(takes[0]), wav_of(pcm));
  EXPECT_EQ(recorder_script_->calls, std::vector<std::string>{"load_clip_wav"});
}

TEST_F(AudioFiles, ImportedMp3IsStoredAsTheDecodedWav) {
  // The extra dot in the name shows that only the last extension is cut off for the title.
  ASSERT_TRUE(convert_audio(tone(48000, 1, 1.0), AudioFileFormat::mp3, files_ / "a.b.mp3"));
  dialogs_.queue_answer(files_ / "a.b.mp3");

  ASSERT_TRUE(call("local_import"));
  const auto takes = imported_takes();
  ASSERT_EQ(takes.size(), 1U);
  EXPECT_EQ(takes[0]["title"], "a.b");
  const auto stored = decode_wav_pcm16(stored_audio(takes[0]));
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->sample_rate, 48000U);
  EXPECT_EQ(stored->channels, 1U);
  // The length is that of the decoded audio, rounded down to milliseconds. Samples equal frames
  // here because the take has one channel.
  EXPECT_EQ(takes[0]["duration_ms"], stored->samples.size() * 1000 / 48000);
  // MP3 works in whole frames and adds some padding, so the length may differ a little from the
  // second that went in.
  EXPECT_NEAR(takes[0]["duration_ms"].get<double>(), 1000.0, 60.0);
  EXPECT_EQ(probe(root() / "audio" / (std::string(takes[0]["id"]) + ".wav")), "codec_name=pcm_s16le\nformat_name=wav\n");
}

TEST_F(AudioFiles, ImportFailuresStoreNothing) {
  write_bytes(files_ / "words.mp3", "not audio at all");
  write_bytes(files_ / "tone.wav", wav_of(tone(48000, 1, 0.1)));
  struct Case {
    const char* name;
    fs::path file;
    std::optional<std::string> engine_error;
    std::string expected;
  };
  // The three failures come at different points: decoding the bytes, reading the file, and loading
  // good audio into the engine.
  const Case cases[] = {
      {"not audio", files_ / "words.mp3", std::nullopt, "unsupported_audio_format"},
      {"missing file", files_ / "gone.wav", std::nullopt, "No such file or directory (os error 2)"},
      {"engine refuses", files_ / "tone.wav", "audio_clip_invalid: bad", "audio_clip_invalid: bad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set in each pass, because the recorder keeps its scripted result until it is given another.
    recorder_script_->load_result = c.engine_error ? std::expected<void, std::string>(std::unexpected(*c.engine_error))
                                                   : std::expected<void, std::string>();
    dialogs_.queue_answer(c.file);
    EXPECT_EQ(error("local_import"), c.expected);
    EXPECT_TRUE(store().db.recordings.empty());
    // No audio file may stay behind either, even when the engine refused audio that was already
    // decoded.
    EXPECT_TRUE(fs::is_empty(root() / "audio"));
  }
}

TEST_F(AudioFiles, ImportSizeLimitIs64MiB) {
  // Zeros are no WAV image, so a file past the size check fails when it is read back.
  for (const auto& [size, expected] : {std::pair{67'108'864ULL, "unsupported_audio_format"},
                                       std::pair{67'108'865ULL, "audio_too_large"}}) {
    SCOPED_TRACE(size);
    const fs::path file = files_ / "big.wav";
    write_bytes(file, "");
    // Grows the file with zeros without building 64 MiB of data in the test's memory.
    fs::resize_file(file, size);
    dialogs_.queue_answer(file);
    EXPECT_EQ(error("local_import"), expected);
  }
}

// ---- export ----

TEST_F(AudioFiles, ExportWritesEveryFormat) {
  add_audio_take(kTakeId, "Morning", tone(48000, 1, 1.0));
  struct Case {
    const char* format;
    const char* chosen;
    const char* written;
    const char* probed;
  };
  // A chosen name is kept if its extension fits the format, whatever its case: "out.MP3" stays.
  // Without an extension one is added, so "out" becomes "out.flac". In the last case "out.mp3" is
  // exchanged for "out.wav", which also writes over the file of the first case.
  const Case cases[] = {
      {"wav", "out.wav", "out.wav", "codec_name=pcm_s16le\nformat_name=wav\n"},
      {"m4a", "out.m4a", "out.m4a", "codec_name=aac\nformat_name=mov,mp4,m4a,3gp,3g2,mj2\n"},
      {"mp3", "out.MP3", "out.MP3", "codec_name=mp3\nformat_name=mp3\n"},
      {"flac", "out", "out.flac", "codec_name=flac\nformat_name=flac\n"},
      {"", "out.mp3", "out.wav", "codec_name=pcm_s16le\nformat_name=wav\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen + std::string(" as ") + c.format);
    dialogs_.queue_answer(files_ / c.chosen);
    const auto reply = call("local_export", Json{{"take_id", kTakeId}, {"format", c.format}});
    ASSERT_TRUE(reply) << reply.error();
    const fs::path written = files_ / c.written;
    const std::string extension = *c.format == '\0' ? "wav" : c.format;
    EXPECT_EQ(*reply, (Json{{"file", c.written}, {"format", extension}, {"path", written.string()}}));
    EXPECT_EQ(studio().last_export_path, written);
    EXPECT_EQ(probe(written), c.probed);
    // Reads the file back, as the right format name alone would not show that the sound is all
    // there.
    const auto decoded = decode_audio_file(read_bytes(written), "");
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->sample_rate, 48000U);
    EXPECT_EQ(decoded->channels, 1U);
    // Allows 60 ms either way, since AAC and MP3 may pad the audio to whole frames.
    EXPECT_NEAR(static_cast<double>(decoded->samples.size()) / 48000.0, 1.0, 0.06);
  }
  // A take exported as WAV has the same bytes as the stored file.
  EXPECT_EQ(read_bytes(files_ / "out.wav"), read_bytes(root() / "audio" / (std::string(kTakeId) + ".wav")));
}

TEST_F(AudioFiles, ExportProposesANameFromTheTitle) {
  // The colon, slash and question mark cannot all be used in file names, so each becomes an
  // underscore: "Q: yes/no?" is proposed as "Q_ yes_no_".
  add_audio_take(kTakeId, "Q: yes/no?", tone(8000, 1, 0.1));
  dialogs_.queue_answer(std::nullopt);
  EXPECT_EQ(call("local_export", Json{{"take_id", kTakeId}, {"format", "m4a"}}), (Json{{"cancelled", true}}));
  // A blank title, and below one that is not text, give way to the take's id.
  store().db.recordings[0]["title"] = "   ";
  dialogs_.queue_answer(std::nullopt);
  EXPECT_EQ(call("local_export", Json{{"take_id", kTakeId}}), (Json{{"cancelled", true}}));
  store().db.recordings[0]["title"] = 7;
  dialogs_.queue_answer(std::nullopt);
  EXPECT_EQ(call("local_export", Json{{"take_id", kTakeId}, {"format", "flac"}}), (Json{{"cancelled", true}}));

  const auto requests = dialogs_.requests();
  ASSERT_EQ(requests.size(), 3U);
  EXPECT_EQ(requests[0].kind, DialogRequest::Kind::save);
  EXPECT_EQ(requests[0].filter, (FileFilter{"M4A (AAC)", {"m4a"}}));
  EXPECT_EQ(requests[0].proposed_name, "Tonwick - Q_ yes_no_.m4a");
  EXPECT_EQ(requests[1].filter, (FileFilter{"WAV", {"wav"}}));
  EXPECT_EQ(requests[1].proposed_name, "Tonwick - " + std::string(kTakeId) + ".wav");
  EXPECT_EQ(requests[2].filter, (FileFilter{"FLAC", {"flac"}}));
  EXPECT_EQ(requests[2].proposed_name, "Tonwick - " + std::string(kTakeId) + ".flac");
  // A cancelled export leaves nothing to reveal.
  EXPECT_FALSE(studio().last_export_path);
}

TEST_F(AudioFiles, ExportRefusalsBeforeTheDialog) {
  add_audio_take(kTakeId, "t", tone(8000, 1, 0.1));
  add_take("11111111-2222-4333-8444-555555555555");
  // A take in the trash is answered like one that does not exist.
  store().db.recordings.back()["deleted_at"] = 5;
  // The format is compared exactly, so "WAV" in capitals is refused as "ogg" is.
  const std::pair<Json, std::string> cases[] = {
      {Json{{"take_id", kTakeId}, {"format", "WAV"}}, "unsupported_audio_format"},
      {Json{{"take_id", kTakeId}, {"format", "ogg"}}, "unsupported_audio_format"},
      {Json{{"take_id", "  "}}, "missing_take_id"},
      {Json{{"format", "wav"}}, "missing_take_id"},
      {Json{{"take_id", "11111111-2222-4333-8444-555555555555"}}, "recording_not_found"},
      {Json{{"take_id", "nobody"}}, "recording_not_found"},
  };
  for (const auto& [arguments, expected] : cases) EXPECT_EQ(error("local_export", arguments), expected) << arguments;
  EXPECT_TRUE(dialogs_.requests().empty());
}

TEST_F(AudioFiles, ExportFailuresAfterTheDialog) {
  // This id is in the library, so the question is asked; it is refused only when the audio file
  // has to be found by it.
  add_take("not-a-uuid");
  add_take(kTakeId);
  fs::remove(root() / "audio" / (std::string(kTakeId) + ".wav"));
  dialogs_.queue_answer(files_ / "x.wav");
  EXPECT_EQ(error("local_export", Json{{"take_id", "not-a-uuid"}}), "invalid_take_id");
  dialogs_.queue_answer(files_ / "x.wav");
  EXPECT_EQ(error("local_export", Json{{"take_id", kTakeId}}), "No such file or directory (os error 2)");
  dialogs_.queue_answer(std::unexpected("dialog_unavailable"));
  EXPECT_EQ(error("local_export", Json{{"take_id", kTakeId}}), "dialog_unavailable");
  EXPECT_FALSE(studio().last_export_path);
  // No failure may leave a file, not even a partial one, in the user's folder.
  EXPECT_TRUE(fs::is_empty(files_.path()));
}

TEST_F(AudioFiles, AFailedExportKeepsTheEarlierFileAndPath) {
  add_audio_take(kTakeId, "t", tone(8000, 1, 0.1));
  dialogs_.queue_answer(files_ / "first.wav");
  ASSERT_TRUE(call("local_export", Json{{"take_id", kTakeId}}));
  // The take stays in the library but its audio can no longer be decoded, which these three
  // formats need, so each export fails after its file was chosen.
  write_bytes(root() / "audio" / (std::string(kTakeId) + ".wav"), "no longer a WAV file");
  for (const char* format : {"mp3", "m4a", "flac"}) {
    SCOPED_TRACE(format);
    const fs::path earlier = files_ / (std::string("earlier.") + format);
    write_bytes(earlier, "an earlier export");
    dialogs_.queue_answer(earlier);
    EXPECT_EQ(error("local_export", Json{{"take_id", kTakeId}, {"format", format}}), "unsupported_audio_format");
    // The conversion must not touch the chosen file before it has succeeded, or the user would
    // lose the earlier export.
    EXPECT_EQ(read_bytes(earlier), "an earlier export");
    EXPECT_EQ(studio().last_export_path, files_ / "first.wav");
  }
}

// ---- reveal ----

TEST_F(AudioFiles, RevealShowsTheLastExport) {
  // Before the first export there is no path to show, which gives the same error as a file that
  // has gone.
  EXPECT_EQ(error("local_reveal_export"), "audio_file_missing");
  add_audio_take(kTakeId, "t", tone(8000, 1, 0.1));
  dialogs_.queue_answer(files_ / "shown.wav");
  ASSERT_TRUE(call("local_export", Json{{"take_id", kTakeId}}));

  EXPECT_EQ(call("local_reveal_export"), Json(nullptr));
  opener_.set_result(std::unexpected("The file manager failed"));
  EXPECT_EQ(error("local_reveal_export"), "The file manager failed");
  // Both calls reached the opener with the same path: a failure does not make the studio forget
  // the export.
  EXPECT_EQ(opener_.calls(), (std::vector<OpenerCall>(2, OpenerCall{OpenerCall::Kind::reveal, files_ / "shown.wav"})));

  // The file is looked for before the opener is called, so the count stays at two.
  fs::remove(files_ / "shown.wav");
  EXPECT_EQ(error("local_reveal_export"), "audio_file_missing");
  EXPECT_EQ(opener_.calls().size(), 2U);
}

TEST_F(AudioFiles, FileActionsAreLocalOnly) {
  // With access on, the refusal can only come from the actions themselves: to the assistant they
  // do not exist.
  store().db.permissions.enabled = true;
  for (const char* name : {"local_import", "local_export", "local_reveal_export"}) {
    EXPECT_EQ(handle_tool(studio(), name, Json::object(), false).error(), "unknown_tool") << name;
  }
  EXPECT_TRUE(dialogs_.requests().empty());
}

// ---- between the dialog and the work ----

// The dialog is asked without the application lock, so the library and the
// recorder may change while it is open: the work after it checks again.
TEST_F(AudioFiles, WhatChangedWhileTheDialogWasOpenIsCheckedAgain) {
  add_audio_take(kTakeId, "Take", tone(48000, 1, 0.2));
  // The two steps are called one by one here, not through call, so that the test can change things
  // between them.
  ASSERT_TRUE(file_question(studio(), "local_export", Json{{"take_id", kTakeId}}));
  ASSERT_TRUE(call("local_delete", Json{{"take_id", kTakeId}}));
  EXPECT_EQ(answer_chosen_file(studio(), "local_export", Json{{"take_id", kTakeId}}, files_ / "gone.wav").error(),
            "recording_not_found");
  EXPECT_FALSE(fs::exists(files_ / "gone.wav"));

  write_bytes(files_ / "late.wav", wav_of(tone(48000, 1, 0.2)));
  ASSERT_TRUE(file_question(studio(), "local_import", Json::object()));
  // The question was answered while the recorder was idle; the recording that starts now must stop
  // the import, although the chosen file is good.
  ASSERT_TRUE(apply_record_action(studio(), "press"));
  EXPECT_EQ(answer_chosen_file(studio(), "local_import", Json::object(), files_ / "late.wav").error(),
            "recording_in_progress");
  EXPECT_TRUE(imported_takes().empty());
}

// The program's end abandons the work after the dialog: an import stores
// nothing and an export writes nothing, each answering as a cancelled dialog.
TEST_F(AudioFiles, WorkAbandonedAtTheEndAnswersAsCancelled) {
  add_audio_take(kTakeId, "Take", tone(48000, 1, 0.2));
  write_bytes(files_ / "in.mp3", "not decoded");
  std::stop_source ending;
  // The stop is requested before the work begins, so each case meets it from the start.
  ending.request_stop();
  struct Case {
    const char* name;
    Json arguments;
    fs::path chosen;
    Json answer;
  };
  // The text in "in.mp3" would fail as an unsupported format if it were decoded. The null answer
  // shows that the stop is seen before that error is given. The exports cover both a conversion
  // and a WAV file.
  const Case cases[] = {
      {"local_import", Json::object(), files_ / "in.mp3", Json(nullptr)},
      {"local_export", Json{{"take_id", kTakeId}, {"format", "mp3"}}, files_ / "out.mp3", Json{{"cancelled", true}}},
      {"local_export", Json{{"take_id", kTakeId}}, files_ / "out.wav", Json{{"cancelled", true}}},
  };
  for (const Case& c : cases) {
    dialogs_.queue_answer(c.chosen);
    EXPECT_EQ(call(c.name, c.arguments, ending.get_token()), c.answer) << c.name;
  }
  EXPECT_TRUE(imported_takes().empty());
  EXPECT_FALSE(fs::exists(files_ / "out.mp3"));
  EXPECT_FALSE(fs::exists(files_ / "out.wav"));
  // An abandoned export must not be offered for reveal, since its file was never written.
  EXPECT_FALSE(studio().last_export_path.has_value());
}

}  // namespace
}  // namespace tonwick
