/*
 * Encodes a whole PcmAudio into a media file held in a string. encode_stream prepares the muxer,
 * encoder, sample converter and in-memory output, and writes the header, which must come before
 * the first packet. StreamWriter then cuts the samples into blocks, converts and encodes each, and
 * moves the finished packets to the muxer. At the end the encoder is flushed, the trailer written
 * and the I/O buffer emptied, in that order, before the bytes are handed over.
 */
#include "audio_convert/stream_encoder.h"

#include "audio_convert/ffmpeg.h"
#include "audio_convert/memory_io.h"
#include "util/work_abandoned.h"

#include <algorithm>
#include <utility>

namespace tonwick {
namespace {

using Failure = std::unexpected<std::string>;

Failure failed(int code, const char* step = "") { return Failure(std::string(step) + ffmpeg::error_text(code)); }

std::expected<ffmpeg::CodecContext, std::string> open_encoder(const PcmAudio& pcm, const EncoderChoice& choice,
                                                              bool global_header) {
  const AVCodec* codec = avcodec_find_encoder_by_name(choice.codec);
  // The first listed sample format is the one used below, so an encoder that lists none cannot be
  // set up.
  if (codec == nullptr || codec->sample_fmts == nullptr) return Failure("no encoder type");
  ffmpeg::CodecContext context(avcodec_alloc_context3(codec));
  if (!context) return failed(AVERROR(ENOMEM));
  context->sample_rate = static_cast<int>(pcm.sample_rate);
  av_channel_layout_default(&context->ch_layout, pcm.channels);
  context->sample_fmt = codec->sample_fmts[0];
  // One tick per frame of samples, so a timestamp is simply the index of a block's first frame.
  context->time_base = AVRational{1, context->sample_rate};
  context->bit_rate = choice.bit_rate;
  // The encoder may replace this while it opens; write_all reads the value that results.
  context->frame_size = choice.frame_size;
  // Some containers keep the codec's setup data in the file header, so the encoder must supply it
  // apart from the packets.
  if (global_header) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (const int code = avcodec_open2(context.get(), codec, nullptr); code < 0) return failed(code, "output type: ");
  return context;
}

std::expected<ffmpeg::Resampler, std::string> open_converter(AVCodecContext& encoder, int channels) {
  AVChannelLayout layout{};
  av_channel_layout_default(&layout, channels);
  SwrContext* raw = nullptr;
  // Rate and channel layout are the same on both sides, so a block gives as many frames as it
  // takes in; send relies on this for its buffer size.
  int code = swr_alloc_set_opts2(&raw, &encoder.ch_layout, encoder.sample_fmt, encoder.sample_rate, &layout,
                                 AV_SAMPLE_FMT_S16, encoder.sample_rate, 0, nullptr);
  ffmpeg::Resampler converter(raw);
  if (code >= 0) code = swr_init(converter.get());
  if (code < 0) return failed(code, "input type: ");
  return converter;
}

// Encodes and muxes one stream; the sample conversion only changes the sample format.
class StreamWriter {
 public:
  StreamWriter(AVFormatContext& output, AVStream& stream, AVCodecContext& encoder, SwrContext& converter)
      : output_(output), stream_(stream), encoder_(encoder), converter_(converter) {}

  std::expected<void, std::string> write_all(const PcmAudio& pcm, const std::stop_token& stop) {
    const std::size_t channels = pcm.channels;
    // An encoder without a fixed block size gets tenths of a second: 4800 frames at 48 kHz.
    const int block = encoder_.frame_size > 0 ? encoder_.frame_size : static_cast<int>(pcm.sample_rate / 10);
    const std::size_t frames = pcm.samples.size() / channels;
    for (std::size_t first = 0; first < frames; first += static_cast<std::size_t>(block)) {
      if (stop.stop_requested()) return work_abandoned();
      // The last block may be shorter: 10000 frames in blocks of 4096 go as 4096, 4096 and 1808.
      const int count = static_cast<int>(std::min<std::size_t>(block, frames - first));
      if (auto sent = send(pcm.samples.data() + first * channels, count, static_cast<std::int64_t>(first)); !sent) {
        return sent;
      }
    }
    return finish();
  }

 private:
  std::expected<void, std::string> send(const std::int16_t* samples, int count, std::int64_t pts) {
    // A new frame for each block, since the encoder may keep a reference to the previous one's
    // data.
    ffmpeg::Frame frame(av_frame_alloc());
    if (!frame) return failed(AVERROR(ENOMEM));
    frame->nb_samples = count;
    frame->format = encoder_.sample_fmt;
    frame->sample_rate = encoder_.sample_rate;
    frame->pts = pts;
    int code = av_channel_layout_copy(&frame->ch_layout, &encoder_.ch_layout);
    // Allocates from the sample count, format and layout, which must be set before.
    if (code >= 0) code = av_frame_get_buffer(frame.get(), 0);
    const auto* input = reinterpret_cast<const std::uint8_t*>(samples);
    if (code >= 0) code = swr_convert(&converter_, frame->extended_data, count, &input, count);
    if (code >= 0) code = avcodec_send_frame(&encoder_, frame.get());
    if (code < 0) return failed(code);
    // Emptied after each frame, because the encoder can refuse further input while finished
    // packets wait.
    return drain();
  }

  std::expected<void, std::string> finish() {
    // A null frame tells the encoder that the input has ended, so that it releases the packets it
    // delayed. They must reach the muxer before the trailer closes the file.
    if (const int code = avcodec_send_frame(&encoder_, nullptr); code < 0) return failed(code);
    if (auto drained = drain(); !drained) return drained;
    if (const int code = av_write_trailer(&output_); code < 0) return failed(code);
    return {};
  }

  // Moves every packet the encoder has ready into the file.
  std::expected<void, std::string> drain() {
    ffmpeg::Packet packet(av_packet_alloc());
    if (!packet) return failed(AVERROR(ENOMEM));
    while (true) {
      int code = avcodec_receive_packet(&encoder_, packet.get());
      // Both are normal ends: the encoder wants more input, or has given everything after the
      // flush.
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return {};
      if (code < 0) return failed(code);
      // The muxer may have chosen its own time base while writing the header. From 1/48000 to
      // 1/1000, timestamp 4800 becomes 100.
      av_packet_rescale_ts(packet.get(), encoder_.time_base, stream_.time_base);
      packet->stream_index = stream_.index;
      // The muxer takes over the packet's data and leaves the packet blank, so it can be used
      // again in the next round.
      code = av_interleaved_write_frame(&output_, packet.get());
      if (code < 0) return failed(code);
    }
  }

  AVFormatContext& output_;
  AVStream& stream_;
  AVCodecContext& encoder_;
  SwrContext& converter_;
};

}  // namespace

std::expected<std::string, std::string> encode_stream(const PcmAudio& pcm, const EncoderChoice& choice,
                                                      std::stop_token stop) {
  if (stop.stop_requested()) return work_abandoned();
  ffmpeg::prepare_library();
  AVFormatContext* raw = nullptr;
  if (const int code = avformat_alloc_output_context2(&raw, nullptr, choice.muxer, nullptr); code < 0) {
    return failed(code);
  }
  ffmpeg::Output output(raw);
  auto encoder = open_encoder(pcm, choice, (output->oformat->flags & AVFMT_GLOBALHEADER) != 0);
  if (!encoder) return std::unexpected(std::move(encoder.error()));
  auto converter = open_converter(**encoder, pcm.channels);
  if (!converter) return std::unexpected(std::move(converter.error()));

  AVStream* stream = avformat_new_stream(output.get(), nullptr);
  if (stream == nullptr) return failed(AVERROR(ENOMEM));
  stream->time_base = (*encoder)->time_base;
  if (const int code = avcodec_parameters_from_context(stream->codecpar, encoder->get()); code < 0) {
    return failed(code);
  }

  // Declared before the I/O context, which points to it, so that it is destroyed after it.
  ffmpeg::MemoryWriter file;
  ffmpeg::IoContext io = ffmpeg::open_memory_writer(file);
  if (!io) return failed(AVERROR(ENOMEM));
  output->pb = io.get();
  // Marks the I/O context as the caller's, so FFmpeg does not close it along with the output.
  output->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (const int code = avformat_write_header(output.get(), nullptr); code < 0) return failed(code);

  StreamWriter writer(*output, *stream, **encoder, **converter);
  if (auto written = writer.write_all(pcm, stop); !written) return std::unexpected(std::move(written.error()));
  // Bytes may still wait in the context's buffer; without the flush the end of the file could be
  // missing from `file.bytes`.
  avio_flush(io.get());
  if (io->error < 0) return failed(io->error);
  // A member is not moved implicitly on return; without std::move the whole file would be copied.
  return std::move(file.bytes);
}

}  // namespace tonwick
