#pragma once

// FFmpeg's C headers and owning handles for its objects. Only the conversion
// sources include this; no FFmpeg type leaves the module.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cstddef>
#include <memory>
#include <string>

namespace tonwick::ffmpeg {

struct CodecContextDeleter {
  void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct FrameDeleter {
  void operator()(AVFrame* p) const { av_frame_free(&p); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ResamplerDeleter {
  void operator()(SwrContext* p) const { swr_free(&p); }
};
// A context we gave our own I/O: its buffer is ours to free as well.
struct IoContextDeleter {
  void operator()(AVIOContext* p) const {
    av_freep(&p->buffer);
    avio_context_free(&p);
  }
};
struct InputDeleter {
  void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
struct OutputDeleter {
  void operator()(AVFormatContext* p) const { avformat_free_context(p); }
};

using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Resampler = std::unique_ptr<SwrContext, ResamplerDeleter>;
using IoContext = std::unique_ptr<AVIOContext, IoContextDeleter>;
using Input = std::unique_ptr<AVFormatContext, InputDeleter>;
using Output = std::unique_ptr<AVFormatContext, OutputDeleter>;

// FFmpeg's message for an error code.
std::string error_text(int code);

// The largest single allocation FFmpeg may make in this process.
inline constexpr std::size_t kMaxAllocationBytes = std::size_t{128} << 20;

// Sets FFmpeg up once per process, before its first use: its own log stays
// off standard error (our callers report errors as values), and no single
// allocation may exceed kMaxAllocationBytes. Call it before any other FFmpeg
// function; it is safe to call from several threads.
void prepare_library();

}  // namespace tonwick::ffmpeg
