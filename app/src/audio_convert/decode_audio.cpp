#include "audio_convert/ffmpeg.h"
#include "audio_convert/import_decoding.h"
#include "audio_convert/memory_io.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace tonwick {
namespace {

// The demuxers of the file types the import offers: WAV, AIFF, MP3, ADTS AAC,
// MP4/M4A, FLAC, Ogg. Nothing else gets to parse outside bytes.
constexpr const char* kAllowedDemuxers = "wav,aiff,mp3,aac,mov,flac,ogg";

// Decoding stops once more samples than one WAV file can hold have arrived,
// so that a small, highly compressed file cannot exhaust the memory.
constexpr std::size_t kMaxSamples = (std::numeric_limits<std::uint32_t>::max() - 36) / 2 + 1;

const std::string kUnsupported = "unsupported_audio_format";

// Demuxers that would open further files or URLs are refused here.
int refuse_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

std::int16_t float_to_pcm16(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<std::int16_t>(std::clamp(std::clamp(value, -1.0, 1.0) * 32768.0, -32768.0, 32767.0));
}

// One sample of a decoded buffer as signed 16 bits: the top 16 bits of
// integers, unsigned ones re-centred; floats limited and scaled by 32768.
std::int16_t sample_at(const std::uint8_t* data, AVSampleFormat format, std::size_t index) {
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
      return static_cast<std::int16_t>(static_cast<std::int8_t>(data[index] ^ 0x80) * 256);
    case AV_SAMPLE_FMT_S16:
      return reinterpret_cast<const std::int16_t*>(data)[index];
    case AV_SAMPLE_FMT_S32:
      return static_cast<std::int16_t>(reinterpret_cast<const std::int32_t*>(data)[index] >> 16);
    case AV_SAMPLE_FMT_S64:
      return static_cast<std::int16_t>(reinterpret_cast<const std::int64_t*>(data)[index] >> 48);
    case AV_SAMPLE_FMT_FLT:
      return float_to_pcm16(reinterpret_cast<const float*>(data)[index]);
    case AV_SAMPLE_FMT_DBL:
      return float_to_pcm16(reinterpret_cast<const double*>(data)[index]);
    default:
      return 0;
  }
}

struct DecodedAudio {
  PcmAudio pcm;

  void append(const AVFrame& frame) {
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const auto channels = static_cast<std::size_t>(frame.ch_layout.nb_channels);
    const auto frames = static_cast<std::size_t>(frame.nb_samples);
    pcm.sample_rate = static_cast<std::uint32_t>(frame.sample_rate);
    pcm.channels = static_cast<std::uint16_t>(channels);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    for (std::size_t f = 0; f < frames; ++f) {
      for (std::size_t c = 0; c < channels; ++c) {
        pcm.samples.push_back(planar ? sample_at(frame.extended_data[c], format, f)
                                     : sample_at(frame.extended_data[0], format, f * channels + c));
      }
    }
  }

  bool full() const { return pcm.samples.size() >= kMaxSamples; }
};

// The file name FFmpeg scores the extension from; never opened.
std::string hint_name(std::string_view extension) {
  const bool plain = !extension.empty() && extension.size() <= 8 &&
                     std::all_of(extension.begin(), extension.end(), [](char c) {
                       return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                     });
  return plain ? "input." + std::string(extension) : "input";
}

std::optional<ffmpeg::Input> open_input(AVIOContext& io, std::string_view extension_hint) {
  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) return std::nullopt;
  raw->pb = &io;
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  raw->io_open = refuse_open;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "format_whitelist", kAllowedDemuxers, 0);
  const int code = avformat_open_input(&raw, hint_name(extension_hint).c_str(), nullptr, &options);
  av_dict_free(&options);
  if (code < 0) return std::nullopt;  // the context is freed by the failed open
  ffmpeg::Input input(raw);
  if (avformat_find_stream_info(input.get(), nullptr) < 0) return std::nullopt;
  return input;
}

const AVStream* first_audio_stream(const AVFormatContext& input) {
  for (unsigned i = 0; i < input.nb_streams; ++i) {
    const AVStream* stream = input.streams[i];
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && stream->codecpar->codec_id != AV_CODEC_ID_NONE) {
      return stream;
    }
  }
  return nullptr;
}

std::optional<ffmpeg::CodecContext> open_decoder(const AVStream& stream) {
  const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
  if (codec == nullptr) return std::nullopt;
  ffmpeg::CodecContext context(avcodec_alloc_context3(codec));
  if (!context || avcodec_parameters_to_context(context.get(), stream.codecpar) < 0 ||
      avcodec_open2(context.get(), codec, nullptr) < 0) {
    return std::nullopt;
  }
  return context;
}

enum class Step { more, stop };

// Takes every buffer the decoder has ready. A damaged packet costs only its own samples.
Step receive_frames(AVCodecContext& decoder, AVFrame& frame, DecodedAudio& out) {
  while (true) {
    const int code = avcodec_receive_frame(&decoder, &frame);
    if (code == AVERROR(EAGAIN) || code == AVERROR_INVALIDDATA) return Step::more;
    if (code < 0) return Step::stop;
    out.append(frame);
    av_frame_unref(&frame);
    if (out.full()) return Step::stop;
  }
}

Step decode_packet(AVCodecContext& decoder, const AVPacket* packet, AVFrame& frame, DecodedAudio& out) {
  const int code = avcodec_send_packet(&decoder, packet);
  if (code == AVERROR_INVALIDDATA) return Step::more;
  if (code < 0 && code != AVERROR(EAGAIN)) return Step::stop;
  return receive_frames(decoder, frame, out);
}

void decode_stream(AVFormatContext& input, int stream_index, AVCodecContext& decoder, DecodedAudio& out) {
  ffmpeg::Packet packet(av_packet_alloc());
  ffmpeg::Frame frame(av_frame_alloc());
  if (!packet || !frame) return;
  while (av_read_frame(&input, packet.get()) >= 0) {
    const bool ours = packet->stream_index == stream_index;
    const Step step = ours ? decode_packet(decoder, packet.get(), *frame, out) : Step::more;
    av_packet_unref(packet.get());
    if (step == Step::stop) return;
  }
  decode_packet(decoder, nullptr, *frame, out);  // the decoder's delayed buffers
}

}  // namespace

std::expected<PcmAudio, std::string> decode_audio_file(std::string_view bytes, std::string_view extension_hint) {
  ffmpeg::silence_log();
  ffmpeg::MemoryReader reader{.bytes = bytes, .position = 0};
  ffmpeg::IoContext io = ffmpeg::open_memory_reader(reader);
  if (!io) return std::unexpected(kUnsupported);
  // Declared after `io`, so that the input is closed before its I/O context goes.
  std::optional<ffmpeg::Input> input = open_input(*io, extension_hint);
  if (!input) return std::unexpected(kUnsupported);
  const AVStream* stream = first_audio_stream(**input);
  if (stream == nullptr) return std::unexpected(kUnsupported);
  std::optional<ffmpeg::CodecContext> decoder = open_decoder(*stream);
  if (!decoder) return std::unexpected(kUnsupported);

  DecodedAudio decoded;
  decoded.pcm.channels = static_cast<std::uint16_t>(std::max(stream->codecpar->ch_layout.nb_channels, 0));
  decoded.pcm.sample_rate = static_cast<std::uint32_t>(std::max(stream->codecpar->sample_rate, 0));
  decode_stream(**input, stream->index, **decoder, decoded);
  if (decoded.pcm.samples.empty() || decoded.pcm.channels == 0 || decoded.pcm.sample_rate == 0) {
    return std::unexpected(kUnsupported);
  }
  return std::move(decoded.pcm);
}

}  // namespace tonwick
