/*
 * Turns an audio file the user picked into a new take, and writes a take to a path the user
 * picked. Such an action has three parts: file_question admits it and describes the dialog,
 * ask_user blocks on the dialog, and answer_chosen_file admits it again and does the work. Only
 * the arguments and the chosen path pass from the first part to the last, so an export looks its
 * take up twice. A successful export leaves its path in studio.last_export_path, which the reveal
 * action reads later.
 */
#include "studio/audio_files.h"

#include "audio_convert/export_conversion.h"
#include "audio_convert/export_names.h"
#include "audio_convert/import_decoding.h"
#include "audio_convert/import_file.h"
#include "studio/snapshots.h"
#include "studio/tool_handler.h"
#include "util/ascii.h"
#include "util/atomic_file.h"
#include "util/os_error.h"
#include "util/utf8.h"
#include "util/uuid.h"
#include "util/work_abandoned.h"

#include <algorithm>

namespace tonwick {
namespace {

namespace fs = std::filesystem;
using Answer = std::expected<Json, std::string>;

FileFilter import_filter() {
  return FileFilter{"Audio", {"wav", "mp3", "m4a", "aac", "mp4", "flac", "ogg", "oga", "aif", "aiff"}};
}

// `other` ends at the empty string below the switch. export_target refuses that format first, so
// export_question does not build a filter with an empty name.
std::string_view filter_name(AudioFileFormat format) {
  switch (format) {
    case AudioFileFormat::wav: return "WAV";
    case AudioFileFormat::m4a: return "M4A (AAC)";
    case AudioFileFormat::mp3: return "MP3";
    case AudioFileFormat::flac: return "FLAC";
    case AudioFileFormat::other: break;
  }
  return "";
}

std::string path_text(const fs::path& path) { return utf8_lossy(path.native()); }

// The file name's last extension as typed, without its dot; empty when it has none.
std::string extension_hint(const fs::path& path) {
  const std::string extension = path.extension().native();
  return extension.empty() ? std::string() : utf8_lossy(std::string_view(extension).substr(1));
}

// Samples are counted over all channels, so they are divided by the channel count before the rate:
// 96000 samples in 2 channels at 48000 Hz are 48000 frames, or 1000 ms. The division rounds down.
// A channel count or rate of zero counts as one, which avoids a division by zero.
std::uint64_t duration_ms(const PcmAudio& pcm) {
  const std::uint64_t channels = std::max<std::uint64_t>(pcm.channels, 1);
  const std::uint64_t rate = std::max<std::uint64_t>(pcm.sample_rate, 1);
  return pcm.samples.size() / channels * 1000 / rate;
}

// The take's WAV image: a ".wav" file that the engine reads as it is stays
// byte for byte; everything else is decoded and written anew.
std::expected<std::string, std::string> import_wav_image(Studio& studio, std::string bytes, std::string_view hint,
                                                        const std::stop_token& stop) {
  // The hint is compared letter for letter, so a file ending in ".WAV" takes the decoding path
  // below even when the engine could read it.
  if (hint == "wav" && studio.recorder.backend().load_clip_wav(bytes)) return bytes;
  const auto pcm = decode_audio_file(bytes, hint, {}, stop);
  if (!pcm) return std::unexpected(pcm.error());
  return encode_wav_bytes(*pcm);
}

// An answer of a step that the program's end abandoned is no answer: the action counts as cancelled.
bool abandoned(const std::stop_token& stop) { return stop.stop_requested(); }

// The two actions report a cancellation in different shapes: an import answers null, an export an
// object with "cancelled" set.
Answer cancelled_answer(std::string_view name) {
  if (name == "local_import") return Json(nullptr);
  return Json{{"cancelled", true}};
}

Answer import_audio(Studio& studio, const fs::path& path, const std::stop_token& stop) {
  auto bytes = read_import_file(path, stop);
  // The stop is tested before the result's error, so that a read cut short by the program's end
  // answers as a cancellation and not as a failure. The same order holds after the decoding step;
  // from there on the import runs to its end.
  if (abandoned(stop)) return cancelled_answer("local_import");
  if (!bytes) return std::unexpected(bytes.error());
  const auto image = import_wav_image(studio, std::move(*bytes), extension_hint(path), stop);
  if (abandoned(stop)) return cancelled_answer("local_import");
  if (!image) return std::unexpected(image.error());
  // The stored image itself is decoded, not the picked file, so the duration describes the bytes
  // that become the take.
  const auto pcm = decode_wav_pcm16(*image);
  if (!pcm) return std::unexpected(pcm.error());

  const ClipSummary clip{new_id(), {}, duration_ms(*pcm)};
  // Loading comes before storing: an image the engine refuses ends the import here and adds
  // nothing to the library.
  if (auto loaded = studio.recorder.backend().load_clip_wav(*image); !loaded) {
    return std::unexpected(loaded.error());
  }
  const auto stored = studio.store.add_recording(clip, *image, utf8_lossy(path.stem().native()), true);
  if (!stored) return std::unexpected(stored.error());
  return studio_view_answer();
}

// The chosen path with the format's extension, kept when it only differs in letter case.
fs::path with_format_extension(fs::path chosen, std::string_view extension) {
  const std::string current = chosen.extension().native();
  // With the extension "wav", "song.WAV" stays as it is, while "song" and "song.mp3" both become
  // "song.wav". The empty test must come first, because substr(1) throws on an empty string.
  if (!current.empty() && equal_ignoring_ascii_case(std::string_view(current).substr(1), extension)) return chosen;
  chosen.replace_extension(extension);
  return chosen;
}

// Replaces the destination only once the new file is complete, in every format,
// so that a failed export leaves an earlier file of that name as it was.
std::expected<void, std::string> write_export(AudioFileFormat format, const std::string& wav_bytes,
                                              const fs::path& destination, const std::stop_token& stop) {
  // The take's bytes are a WAV image already, so this format needs no decoding and does not look
  // at the stop.
  if (format == AudioFileFormat::wav) return write_file_atomic(destination, wav_bytes);
  const auto pcm = decode_wav_pcm16(wav_bytes);
  if (!pcm) return std::unexpected(pcm.error());
  // The other lossy formats are written by convert_audio, which gets the destination itself; FLAC
  // is encoded in memory and written below.
  if (format != AudioFileFormat::flac) return convert_audio(*pcm, format, destination, stop);
  const auto flac = encode_flac_bytes(*pcm, stop);
  if (!flac) return std::unexpected(flac.error());
  // Last chance to stop before the destination is touched: an encoding that finished after the
  // stop request is still thrown away.
  if (abandoned(stop)) return work_abandoned();
  return write_file_atomic(destination, *flac);
}

// What an export writes: the take, its title and the format asked for.
struct ExportTarget {
  std::string take_id;
  std::string title;
  AudioFileFormat format = AudioFileFormat::wav;
};

// Runs before the dialog for its filter and proposed name, and again after it, since the take may
// have gone while the dialog was open. The title is copied out, so the result holds no reference
// into the store's recordings.
std::expected<ExportTarget, std::string> export_target(Studio& studio, const Json& arguments) {
  auto take_id = required_string_arg(arguments, "take_id");
  if (!take_id) return std::unexpected(take_id.error());
  const auto index = studio.store.find_recording(*take_id, true);
  if (!index) return std::unexpected(index.error());
  std::string title = optional_string_arg(studio.store.db.recordings[*index], "title");
  const AudioFileFormat format = audio_format_from_extension(optional_string_arg(arguments, "format"));
  if (format == AudioFileFormat::other) return std::unexpected("unsupported_audio_format");
  return ExportTarget{std::move(*take_id), std::move(title), format};
}

std::expected<FileQuestion, std::string> export_question(Studio& studio, const Json& arguments) {
  const auto target = export_target(studio, arguments);
  if (!target) return std::unexpected(target.error());
  const std::string_view extension = audio_format_extension(target->format);
  return FileQuestion{.kind = FileQuestion::Kind::save,
                      .filter = FileFilter{std::string(filter_name(target->format)), {std::string(extension)}},
                      .proposed_name = export_file_name(target->title, target->take_id, target->format)};
}

Answer export_audio(Studio& studio, const Json& arguments, const fs::path& chosen, const std::stop_token& stop) {
  const auto target = export_target(studio, arguments);
  if (!target) return std::unexpected(target.error());
  const std::string_view extension = audio_format_extension(target->format);
  const fs::path destination = with_format_extension(chosen, extension);

  // Called for its error only; the path is dropped and read_take fetches the bytes. read_take
  // fails with an error code, which has to be turned into text, while this call already gives a
  // text.
  if (const auto path = studio.store.take_audio_path(target->take_id); !path) return std::unexpected(path.error());
  const auto source = studio.store.read_take(target->take_id);
  if (!source) return std::unexpected(os_error_text(source.error()));
  const auto written = write_export(target->format, *source, destination, stop);
  // A stop counts as a cancellation only when the writing failed. If the file was completed in
  // spite of the stop, the export is reported as done.
  if (!written && abandoned(stop)) return cancelled_answer("local_export");
  if (!written) return std::unexpected(written.error());

  // Set only after a successful write, so a failed or cancelled export leaves the earlier path for
  // the reveal action.
  studio.last_export_path = destination;
  return Json{{"file", path_text(destination.filename())}, {"format", extension}, {"path", path_text(destination)}};
}

Answer reveal_export(Studio& studio) {
  std::error_code error;
  // The file may have been moved or deleted since the export. The error code overload does not
  // throw on a file system error, which counts as a missing file here.
  if (!studio.last_export_path || !fs::exists(*studio.last_export_path, error)) {
    return std::unexpected("audio_file_missing");
  }
  if (auto shown = studio.opener->reveal(*studio.last_export_path); !shown) return std::unexpected(shown.error());
  return Json(nullptr);
}

}  // namespace

std::optional<Answer> answer_audio_file_action(Studio& studio, std::string_view name, const Json&, bool local) {
  if (!local || name != "local_reveal_export") return std::nullopt;
  return reveal_export(studio);
}

bool asks_for_file(std::string_view name) { return name == "local_import" || name == "local_export"; }

DialogAnswer ask_user(Dialogs& dialogs, const FileQuestion& question) {
  if (question.kind == FileQuestion::Kind::save) return dialogs.save_file(question.filter, question.proposed_name);
  return dialogs.open_file(question.filter);
}

// The action is admitted before the question is built, so a refused one opens no dialog.
std::expected<FileQuestion, std::string> file_question(Studio& studio, std::string_view name, const Json& arguments) {
  if (auto admitted = admit_operation(studio, name, arguments, true); !admitted) {
    return std::unexpected(admitted.error());
  }
  if (name == "local_export") return export_question(studio, arguments);
  // Every name but "local_export" gets the open dialog, so callers need to filter names through
  // asks_for_file first.
  return FileQuestion{.kind = FileQuestion::Kind::open, .filter = import_filter(), .proposed_name = {}};
}

Answer answer_chosen_file(Studio& studio, std::string_view name, const Json& arguments,
                          const std::optional<fs::path>& chosen, std::stop_token stop) {
  // Tested before the admission, so a dismissed dialog answers as cancelled even if the studio
  // would refuse the action by now.
  if (!chosen || abandoned(stop)) return cancelled_answer(name);
  if (auto admitted = admit_operation(studio, name, arguments, true); !admitted) {
    return std::unexpected(admitted.error());
  }
  if (name == "local_export") return export_audio(studio, arguments, *chosen, stop);
  return import_audio(studio, *chosen, stop);
}

}  // namespace tonwick
