#include "studio/audio_files.h"

#include "audio_convert/export_conversion.h"
#include "audio_convert/export_names.h"
#include "audio_convert/import_decoding.h"
#include "audio_convert/import_file.h"
#include "studio/snapshots.h"
#include "util/ascii.h"
#include "util/atomic_file.h"
#include "util/os_error.h"
#include "util/utf8.h"
#include "util/uuid.h"

#include <algorithm>

namespace tonwick {
namespace {

namespace fs = std::filesystem;
using Answer = std::expected<Json, std::string>;

FileFilter import_filter() {
  return FileFilter{"Audio", {"wav", "mp3", "m4a", "aac", "mp4", "flac", "ogg", "oga", "aif", "aiff"}};
}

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

std::uint64_t duration_ms(const PcmAudio& pcm) {
  const std::uint64_t channels = std::max<std::uint64_t>(pcm.channels, 1);
  const std::uint64_t rate = std::max<std::uint64_t>(pcm.sample_rate, 1);
  return pcm.samples.size() / channels * 1000 / rate;
}

// The take's WAV image: a ".wav" file that the engine reads as it is stays
// byte for byte; everything else is decoded and written anew.
std::expected<std::string, std::string> import_wav_image(Studio& studio, std::string bytes, std::string_view hint) {
  if (hint == "wav" && studio.recorder.backend().load_clip_wav(bytes)) return bytes;
  const auto pcm = decode_audio_file(bytes, hint);
  if (!pcm) return std::unexpected(pcm.error());
  return encode_wav_bytes(*pcm);
}

Answer import_audio(Studio& studio) {
  const DialogAnswer chosen = studio.dialogs->open_file(import_filter());
  if (!chosen) return std::unexpected(chosen.error());
  if (!*chosen) return Json(nullptr);
  const fs::path& path = **chosen;

  auto bytes = read_import_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  const auto image = import_wav_image(studio, std::move(*bytes), extension_hint(path));
  if (!image) return std::unexpected(image.error());
  const auto pcm = decode_wav_pcm16(*image);
  if (!pcm) return std::unexpected(pcm.error());

  const ClipSummary clip{new_id(), {}, duration_ms(*pcm)};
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
  if (!current.empty() && equal_ignoring_ascii_case(std::string_view(current).substr(1), extension)) return chosen;
  chosen.replace_extension(extension);
  return chosen;
}

// Replaces the destination only once the new file is complete, in every format,
// so that a failed export leaves an earlier file of that name as it was.
std::expected<void, std::string> write_export(AudioFileFormat format, const std::string& wav_bytes,
                                              const fs::path& destination) {
  if (format == AudioFileFormat::wav) return write_file_atomic(destination, wav_bytes);
  const auto pcm = decode_wav_pcm16(wav_bytes);
  if (!pcm) return std::unexpected(pcm.error());
  if (format != AudioFileFormat::flac) return convert_audio(*pcm, format, destination);
  const auto flac = encode_flac_bytes(*pcm);
  if (!flac) return std::unexpected(flac.error());
  return write_file_atomic(destination, *flac);
}

Answer export_audio(Studio& studio, const Json& arguments) {
  const auto take_id = required_string_arg(arguments, "take_id");
  if (!take_id) return std::unexpected(take_id.error());
  const auto index = studio.store.find_recording(*take_id, true);
  if (!index) return std::unexpected(index.error());
  const std::string title = optional_string_arg(studio.store.db.recordings[*index], "title");

  const AudioFileFormat format = audio_format_from_extension(optional_string_arg(arguments, "format"));
  if (format == AudioFileFormat::other) return std::unexpected("unsupported_audio_format");
  const std::string_view extension = audio_format_extension(format);
  const FileFilter filter{std::string(filter_name(format)), {std::string(extension)}};
  const DialogAnswer chosen = studio.dialogs->save_file(filter, export_file_name(title, *take_id, format));
  if (!chosen) return std::unexpected(chosen.error());
  if (!*chosen) return Json{{"cancelled", true}};
  const fs::path destination = with_format_extension(**chosen, extension);

  if (const auto path = studio.store.take_audio_path(*take_id); !path) return std::unexpected(path.error());
  const auto source = studio.store.read_take(*take_id);
  if (!source) return std::unexpected(os_error_text(source.error()));
  if (auto written = write_export(format, *source, destination); !written) return std::unexpected(written.error());

  studio.last_export_path = destination;
  return Json{{"file", path_text(destination.filename())}, {"format", extension}, {"path", path_text(destination)}};
}

Answer reveal_export(Studio& studio) {
  std::error_code error;
  if (!studio.last_export_path || !fs::exists(*studio.last_export_path, error)) {
    return std::unexpected("audio_file_missing");
  }
  if (auto shown = studio.opener->reveal(*studio.last_export_path); !shown) return std::unexpected(shown.error());
  return Json(nullptr);
}

}  // namespace

std::optional<Answer> answer_audio_file_action(Studio& studio, std::string_view name, const Json& arguments,
                                               bool local) {
  if (!local) return std::nullopt;
  if (name == "local_import") return import_audio(studio);
  if (name == "local_export") return export_audio(studio, arguments);
  if (name == "local_reveal_export") return reveal_export(studio);
  return std::nullopt;
}

}  // namespace tonwick
