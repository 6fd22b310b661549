#include "audio_convert/export_conversion.h"

#include "audio/wav.h"
#include "audio_convert/encoder_input.h"
#include "audio_convert/stream_encoder.h"
#include "util/atomic_file.h"

namespace tonwick {
namespace {

constexpr std::int64_t kCompressedBitRate = 128000;
constexpr int kFlacBlockFrames = 4096;

}  // namespace

std::expected<std::string, std::string> encode_wav_bytes(const PcmAudio& pcm) {
  return encode_wav_pcm16(pcm.channels, pcm.sample_rate, pcm.samples);
}

std::expected<std::string, std::string> encode_flac_bytes(const PcmAudio& pcm) {
  return encode_stream(pcm, {.codec = "flac", .muxer = "flac", .bit_rate = 0, .frame_size = kFlacBlockFrames});
}

std::expected<void, std::string> convert_audio(const PcmAudio& pcm, AudioFileFormat format,
                                               const std::filesystem::path& destination) {
  EncoderChoice choice{.codec = nullptr, .muxer = nullptr, .bit_rate = kCompressedBitRate, .frame_size = 0};
  if (format == AudioFileFormat::m4a) {
    choice.codec = "aac";
    choice.muxer = "ipod";
  } else if (format == AudioFileFormat::mp3) {
    choice.codec = "libmp3lame";
    choice.muxer = "mp3";
  } else {
    return std::unexpected("unsupported_audio_format");
  }
  auto bytes = encode_stream(resample_for_encoder(fold_channels(pcm)), choice);
  if (!bytes) return std::unexpected("audio_encode_failed: " + bytes.error());
  if (auto written = write_file_atomic(destination, *bytes); !written) {
    return std::unexpected("audio_encode_failed: " + written.error());
  }
  return {};
}

}  // namespace tonwick
