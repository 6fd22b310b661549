/*
 * Encodes PCM as WAV or FLAC bytes in memory, or as an M4A or MP3 file on disk. The compressed
 * path folds the channels, resamples, encodes and only then writes, so a failure or stop during
 * encoding leaves the destination untouched. WAV and FLAC skip the folding and resampling.
 */
#include "audio_convert/export_conversion.h"

#include "audio/wav.h"
#include "audio_convert/encoder_input.h"
#include "audio_convert/stream_encoder.h"
#include "util/atomic_file.h"
#include "util/work_abandoned.h"

#include <utility>

namespace tonwick {
namespace {

constexpr std::int64_t kCompressedBitRate = 128000;
constexpr int kFlacBlockFrames = 4096;

// The file `choice` makes of `pcm` in the layout and at a rate that the encoder takes.
std::expected<std::string, std::string> encode_for_export(const PcmAudio& pcm, const EncoderChoice& choice,
                                                          const std::stop_token& stop) {
  // Folding comes first, so the resampler interpolates at most two channels per frame.
  const auto folded = fold_channels(pcm, stop);
  if (!folded) return std::unexpected(folded.error());
  const auto input = resample_for_encoder(*folded, stop);
  if (!input) return std::unexpected(input.error());
  return encode_stream(*input, choice, stop);
}

}  // namespace

std::expected<std::string, std::string> encode_wav_bytes(const PcmAudio& pcm) {
  return encode_wav_pcm16(pcm.channels, pcm.sample_rate, pcm.samples);
}

std::expected<std::string, std::string> encode_flac_bytes(const PcmAudio& pcm, std::stop_token stop) {
  // FLAC is lossless, so there is no bit rate to aim for and 0 is passed.
  return encode_stream(pcm, {.codec = "flac", .muxer = "flac", .bit_rate = 0, .frame_size = kFlacBlockFrames},
                       std::move(stop));
}

std::expected<void, std::string> convert_audio(const PcmAudio& pcm, AudioFileFormat format,
                                               const std::filesystem::path& destination, std::stop_token stop) {
  if (stop.stop_requested()) return work_abandoned();
  // The null names never reach the encoder: each branch below either sets both or returns.
  EncoderChoice choice{.codec = nullptr, .muxer = nullptr, .bit_rate = kCompressedBitRate, .frame_size = 0};
  if (format == AudioFileFormat::m4a) {
    choice.codec = "aac";
    choice.muxer = "ipod";
  } else if (format == AudioFileFormat::mp3) {
    choice.codec = "libmp3lame";
    choice.muxer = "mp3";
  } else {
    // WAV and FLAC end here too; they have their own functions above.
    return std::unexpected("unsupported_audio_format");
  }
  // The result is not examined until the stop has been checked. A stopped encoding also returns an
  // error, which would otherwise be reported as audio_encode_failed.
  auto bytes = encode_for_export(pcm, choice, stop);
  // The file is written only by a conversion that was not stopped.
  if (stop.stop_requested()) return work_abandoned();
  if (!bytes) return std::unexpected("audio_encode_failed: " + bytes.error());
  if (auto written = write_file_atomic(destination, *bytes); !written) {
    return std::unexpected("audio_encode_failed: " + written.error());
  }
  return {};
}

}  // namespace tonwick
