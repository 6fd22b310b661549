#pragma once

#include "audio_convert/ffmpeg.h"
#include "audio_convert/pcm_audio.h"

#include <cstddef>
#include <vector>

namespace tonwick {

// Gathers a decoder's buffers into one PcmAudio of 16-bit samples. The first
// buffer fixes the channel count and rate; a later buffer with another count
// or rate is converted to them, so samples already gathered keep their
// meaning. The samples are kept once, never beyond `max_samples`.
class FrameCollector {
 public:
  enum class Result { appended, too_long, unconvertible };

  // `expected_samples` (0 when unknown) is what the container announces; the
  // memory for it is reserved up front, within `max_samples`.
  FrameCollector(std::size_t max_samples, std::size_t expected_samples);
  FrameCollector(const FrameCollector&) = delete;
  FrameCollector& operator=(const FrameCollector&) = delete;
  ~FrameCollector();

  Result append(const AVFrame& frame);
  // Takes what the conversion of the last buffers still holds back.
  Result finish();

  const PcmAudio& pcm() const { return pcm_; }
  PcmAudio take();

 private:
  bool matches_layout(const AVFrame& frame) const;
  Result append_converted(const AVFrame& frame);
  bool converter_takes(const AVFrame& frame) const;
  bool open_converter(const AVFrame& frame);
  Result drain_converter(const AVFrame* frame);
  // Appends `count` samples that `convert` writes to the pointer it is given; too_long past `max_samples_`.
  template <typename Convert>
  Result put(std::size_t count, Convert convert);

  std::size_t max_samples_;
  PcmAudio pcm_;
  AVChannelLayout layout_{};
  // The conversion of buffers in another layout, and the format it was made for.
  ffmpeg::Resampler converter_;
  AVChannelLayout converter_layout_{};
  int converter_rate_ = 0;
  int converter_format_ = AV_SAMPLE_FMT_NONE;
  std::vector<double> converted_;
  std::vector<std::int16_t> scratch_;
};

}  // namespace tonwick
