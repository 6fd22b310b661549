/*
 * Opens an output stream on a device and renders the clip into its buffers. The data callback
 * holds a renderer that loads the shared position, fills one buffer and stores the position back,
 * so a replacement stream goes on where the last one stopped. A stream starts silent and plays
 * once its live flag is set. The error callback turns the stream silent again and raises the
 * failed flag, which the playback thread polls to open another output.
 */
#include "audio/playback_output.h"

#include "audio/sample_convert.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <span>
#include <utility>

namespace tonwick {
namespace {

constexpr std::string_view kUnavailable = "audio_output_unavailable";
constexpr std::string_view kFormat = "audio_output_format";

std::unexpected<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }
std::unexpected<std::string> start_failed(const AudioError& error) {
  return std::unexpected("audio_output_start_failed: " + error.message);
}

class ClipRenderer {
 public:
  ClipRenderer(std::shared_ptr<const PlaybackClip> clip, std::shared_ptr<PlaybackShared> shared,
               std::shared_ptr<OutputFlags> flags, std::uint32_t channels, std::uint32_t rate, bool loop)
      : clip_(std::move(clip)),
        shared_(std::move(shared)),
        flags_(std::move(flags)),
        channels_(channels),
        rate_(rate),
        step_(static_cast<double>(clip_->rate) / static_cast<double>(rate)),
        loop_(loop) {}

  template <typename T>
  void render(std::span<T> buffer, const OutputTiming& timing) const {
    const std::vector<float>& clip = clip_->samples;
    // A silent buffer leaves the shared position alone, so an output opened beside a playing one
    // does not move the clip forward before it is live. An empty clip must stop here too, since
    // the code below indexes the samples and takes a remainder by the length.
    if (!flags_->live.load(std::memory_order_acquire) || clip.empty()) {
      std::ranges::fill(buffer, silent_sample<T>());
      return;
    }
    const auto length = static_cast<double>(clip.size());
    double p = shared_->position.load(std::memory_order_relaxed);
    // Counted from 1, so that 0 can mean that the clip did not end in this buffer.
    std::size_t end_frame = 0;
    const std::size_t frames = buffer.size() / channels_;
    for (std::size_t k = 0; k < frames; ++k) {
      float value = 0.0f;
      if (loop_) {
        // The position keeps growing in a loop and only the remainder is used as an index: in a
        // clip of 1000 samples, 2500.5 reads at 500.5.
        value = sample_at(clip, std::fmod(p, length), true);
        p += step_;
      } else if (p < length) {
        value = sample_at(clip, p, false);
        // The end belongs to the last frame that still plays a sample. With length 4 and step 1.5
        // the frames read 0, 1.5 and 3; 3 + 1.5 passes the end, so end_frame is 3. Setting the
        // position to exactly the length makes later frames silent and keeps later buffers from
        // noting the end again.
        if (p + step_ >= length) {
          end_frame = k + 1;
          p = length;
        } else {
          p += step_;
        }
      }
      std::fill_n(buffer.begin() + static_cast<std::ptrdiff_t>(k * channels_), channels_, from_float_sample<T>(value));
    }
    shared_->position.store(p, std::memory_order_relaxed);
    if (end_frame != 0) note_end(end_frame, timing);
  }

 private:
  // The clip at fractional index t: the next sample wraps to the start in a
  // loop and holds at the last sample otherwise.
  static float sample_at(const std::vector<float>& clip, double t, bool wrap) {
    // Needs 0 <= t < clip.size(). For the clip {0.2, 0.6} and t = 1.25, a loop blends 0.6 a
    // quarter of the way towards 0.2, giving 0.5, while a single playback holds 0.6.
    const double whole = std::floor(t);
    const auto i = static_cast<std::size_t>(whole);
    const std::size_t j = i + 1 < clip.size() ? i + 1 : (wrap ? 0 : i);
    const auto fraction = static_cast<float>(t - whole);
    return clip[i] + fraction * (clip[j] - clip[i]);
  }

  // The end is heard once what is queued before this buffer and the buffer's
  // frames up to the end one have been played.
  void note_end(std::size_t end_frame, const OutputTiming& timing) const {
    using namespace std::chrono;
    // Limited to zero, so that a playback time earlier than the callback time cannot pull the end
    // forward. With 20 ms of latency and the end at frame 480 of a 48000 Hz output, the end is
    // heard 30 ms from now.
    const auto latency = std::max(timing.playback - timing.callback, steady_clock::duration::zero());
    const auto into_buffer = duration_cast<steady_clock::duration>(
        duration<double>(static_cast<double>(end_frame) / static_cast<double>(rate_)));
    const auto end = steady_clock::now() + latency + into_buffer;
    shared_->end_at.with([&](std::optional<steady_clock::time_point>& end_at) { end_at = end; });
  }

  std::shared_ptr<const PlaybackClip> clip_;
  std::shared_ptr<PlaybackShared> shared_;
  std::shared_ptr<OutputFlags> flags_;
  std::size_t channels_;
  std::uint32_t rate_;
  // Clip samples per output frame: a 24000 Hz clip on a 48000 Hz output advances by 0.5.
  double step_;
  bool loop_;
};

ErrorCallback output_stream_error_callback(std::shared_ptr<OutputFlags> flags) {
  return [flags = std::move(flags)](const AudioError& error) {
    // Silenced before the failure is announced, so whoever sees the failed flag finds the live
    // flag already cleared.
    flags->live.store(false);
    flags->failed.store(true);
    std::cerr << ("[audio] output stream error: " + error.message + "\n");
  };
}

}  // namespace

OutputCallback playback_output_callback(SampleFormat format, std::shared_ptr<const PlaybackClip> clip,
                                        std::shared_ptr<PlaybackShared> shared, std::shared_ptr<OutputFlags> flags,
                                        std::uint32_t channels, std::uint32_t rate, bool loop) {
  ClipRenderer renderer(std::move(clip), std::move(shared), std::move(flags), channels, rate, loop);
  // The sample type is settled once, when the callback is made; the returned function is bound to
  // that type and does not choose again for each buffer.
  return visit_sample_type(format, [&]<typename T>(std::type_identity<T>) -> OutputCallback {
    return [renderer = std::move(renderer)](const OutputBuffer& buffer, const OutputTiming& timing) {
      renderer.render(buffer.samples<T>(), timing);
    };
  });
}

std::expected<PlaybackOutput, std::string> start_output_stream(AudioHost& host, const AudioDevice& device,
                                                               std::shared_ptr<const PlaybackClip> clip,
                                                               std::shared_ptr<PlaybackShared> shared, bool loop) {
  auto config = host.default_config(device);
  if (!config) {
    if (config.error().kind == AudioErrorKind::device_not_available) return failure(kUnavailable);
    return start_failed(config.error());
  }
  const StreamConfig stream_config = config->stream;
  // The renderer divides by both values, so zeros must be refused before it is built.
  if (stream_config.channels == 0 || stream_config.sample_rate == 0) return failure(kFormat);

  // Fresh flags keep a late error of an earlier stream from marking this one as failed. Both
  // callbacks and the returned output share them.
  auto flags = std::make_shared<OutputFlags>();
  auto stream =
      host.build_output_stream(device, stream_config, config->format,
                               playback_output_callback(config->format, std::move(clip), std::move(shared), flags,
                                                        stream_config.channels, stream_config.sample_rate, loop),
                               output_stream_error_callback(flags));
  if (!stream) {
    if (stream.error().kind == AudioErrorKind::device_not_available) return failure(kUnavailable);
    if (stream.error().kind == AudioErrorKind::config_not_supported) return failure(kFormat);
    return start_failed(stream.error());
  }
  if (auto started = (*stream)->start(); !started) return start_failed(started.error());
  return PlaybackOutput{std::move(*stream), device, std::move(flags)};
}

}  // namespace tonwick
