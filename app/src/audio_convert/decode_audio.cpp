#include "audio_convert/ffmpeg.h"
#include "audio_convert/frame_collector.h"
#include "audio_convert/import_decoding.h"
#include "audio_convert/memory_io.h"
#include "util/work_abandoned.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace tonwick {
namespace {

// The demuxers of the file types the import offers: WAV, AIFF, MP3, ADTS AAC,
// MP4/M4A, FLAC, Ogg. Nothing else gets to parse outside bytes.
constexpr const char* kAllowedDemuxers = "wav,aiff,mp3,aac,mov,flac,ogg";

const std::string kUnsupported = "unsupported_audio_format";

// Demuxers that would open further files or URLs are refused here.
int refuse_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// FFmpeg asks this while it probes the stream, which may read many packets.
int stop_requested(void* stop) { return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0; }

// The file name FFmpeg scores the extension from; never opened.
std::string hint_name(std::string_view extension) {
  const bool plain = !extension.empty() && extension.size() <= 8 &&
                     std::all_of(extension.begin(), extension.end(), [](char c) {
                       return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                     });
  return plain ? "input." + std::string(extension) : "input";
}

std::optional<ffmpeg::Input> open_input(AVIOContext& io, std::string_view extension_hint, const std::stop_token& stop) {
  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) return std::nullopt;
  raw->pb = &io;
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  raw->io_open = refuse_open;
  raw->interrupt_callback = {.callback = stop_requested, .opaque = const_cast<std::stop_token*>(&stop)};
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

// The number of samples the container announces for the stream; 0 when it announces none.
std::size_t announced_samples(const AVFormatContext& input, const AVStream& stream) {
  double seconds = 0.0;
  if (stream.duration > 0) {
    seconds = static_cast<double>(stream.duration) * av_q2d(stream.time_base);
  } else if (input.duration > 0) {
    seconds = static_cast<double>(input.duration) / AV_TIME_BASE;
  }
  const double samples = seconds * stream.codecpar->sample_rate * stream.codecpar->ch_layout.nb_channels;
  return samples > 0.0 && samples < 1e15 ? static_cast<std::size_t>(samples) : 0;
}

enum class Step { more, stop, too_long, abandoned };

Step after(FrameCollector::Result result) {
  switch (result) {
    case FrameCollector::Result::appended:
      return Step::more;
    case FrameCollector::Result::too_long:
      return Step::too_long;
    case FrameCollector::Result::unconvertible:
      break;
  }
  return Step::stop;
}

// Takes every buffer the decoder has ready. A damaged packet costs only its own samples.
Step receive_frames(AVCodecContext& decoder, AVFrame& frame, FrameCollector& out) {
  while (true) {
    const int code = avcodec_receive_frame(&decoder, &frame);
    if (code == AVERROR(EAGAIN) || code == AVERROR_INVALIDDATA) return Step::more;
    if (code < 0) return Step::stop;
    // At a change of rate the MP3 decoder labels the first buffer with the old
    // rate; its context already holds the buffer's own.
    if (decoder.sample_rate > 0) frame.sample_rate = decoder.sample_rate;
    const Step step = after(out.append(frame));
    av_frame_unref(&frame);
    if (step != Step::more) return step;
  }
}

Step decode_packet(AVCodecContext& decoder, const AVPacket* packet, AVFrame& frame, FrameCollector& out) {
  const int code = avcodec_send_packet(&decoder, packet);
  if (code == AVERROR_INVALIDDATA) return Step::more;
  if (code < 0 && code != AVERROR(EAGAIN)) return Step::stop;
  return receive_frames(decoder, frame, out);
}

Step decode_stream(AVFormatContext& input, int stream_index, AVCodecContext& decoder, FrameCollector& out,
                   const std::stop_token& stop) {
  ffmpeg::Packet packet(av_packet_alloc());
  ffmpeg::Frame frame(av_frame_alloc());
  if (!packet || !frame) return Step::stop;
  while (av_read_frame(&input, packet.get()) >= 0) {
    if (stop.stop_requested()) return Step::abandoned;
    const bool ours = packet->stream_index == stream_index;
    const Step step = ours ? decode_packet(decoder, packet.get(), *frame, out) : Step::more;
    av_packet_unref(packet.get());
    if (step != Step::more) return step;
  }
  // A stop may also end the reading itself.
  if (stop.stop_requested()) return Step::abandoned;
  if (decode_packet(decoder, nullptr, *frame, out) == Step::too_long) return Step::too_long;  // delayed buffers
  return after(out.finish());
}

std::string too_long_text(std::size_t max_samples) {
  return "audio_too_large: the decoded audio holds more than " + std::to_string(max_samples) + " samples";
}

}  // namespace

std::expected<PcmAudio, std::string> decode_audio_file(std::string_view bytes, std::string_view extension_hint,
                                                       const DecodeLimits& limits, std::stop_token stop) {
  if (stop.stop_requested()) return work_abandoned();
  ffmpeg::prepare_library();
  ffmpeg::MemoryReader reader{.bytes = bytes, .position = 0};
  ffmpeg::IoContext io = ffmpeg::open_memory_reader(reader);
  if (!io) return std::unexpected(kUnsupported);
  // Declared after `io`, so that the input is closed before its I/O context goes.
  std::optional<ffmpeg::Input> input = open_input(*io, extension_hint, stop);
  if (!input) return stop.stop_requested() ? work_abandoned() : std::unexpected(kUnsupported);
  const AVStream* stream = first_audio_stream(**input);
  if (stream == nullptr) return std::unexpected(kUnsupported);
  std::optional<ffmpeg::CodecContext> decoder = open_decoder(*stream);
  if (!decoder) return std::unexpected(kUnsupported);

  FrameCollector collected(limits.max_samples, announced_samples(**input, *stream));
  const Step ended = decode_stream(**input, stream->index, **decoder, collected, stop);
  if (ended == Step::abandoned) return work_abandoned();
  if (ended == Step::too_long) return std::unexpected(too_long_text(limits.max_samples));
  if (collected.pcm().samples.empty()) return std::unexpected(kUnsupported);
  return collected.take();
}

}  // namespace tonwick
