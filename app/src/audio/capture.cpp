/*
 * Brings a take from the default input device into the shared capture buffer in two stages. The
 * device's data callback converts samples to float and writes them to a ring, so it does not wait
 * for the buffer's mutex; the capture thread drains that ring into the buffer under the mutex.
 * Failures to open or start travel back through the job's start report, while later ones are
 * stored in the buffer by the error callback. At the end the stream must be closed before the last
 * drain.
 */
#include "audio/capture.h"

#include "audio/device_error.h"
#include "audio/sample_convert.h"
#include "util/stop_wait.h"

#include <algorithm>
#include <expected>
#include <string>
#include <utility>

namespace tonwick {
namespace {

constexpr std::string_view kStartFailed = "audio_input_start_failed";
constexpr std::string_view kUnavailable = "audio_input_unavailable";

std::unexpected<std::string> failure(std::string text) { return std::unexpected(std::move(text)); }

// A failure of the layer, where a vanished device has a code of its own.
std::string input_failure(std::string_view code, const AudioError& error) {
  // The bare code without a detail, so a device that vanishes reads the same as having no default
  // device in open_input.
  if (error.kind == AudioErrorKind::device_not_available) return std::string(kUnavailable);
  return device_error_text(code, error);
}

bool accepted(SampleFormat format) {
  return format == SampleFormat::i16 || format == SampleFormat::u16 || format == SampleFormat::f32;
}

// The newest failure of the input stream is kept for the end of the take,
// and as the reason the take was cut short.
ErrorCallback note_interruption(std::shared_ptr<Guarded<CaptureBuffer>> capture) {
  return [capture = std::move(capture)](const AudioError& error) {
    // Two wordings of one failure: for a vanished device `error` becomes the bare unavailable
    // code, while `interruption` keeps the interrupted code and the detail. Both are built before
    // the mutex is taken, which keeps the lock short.
    std::string text = input_failure("audio_input_interrupted", error);
    std::string interruption = device_error_text("audio_input_interrupted", error);
    capture->with([&](CaptureBuffer& buffer) {
      buffer.error = std::move(text);
      buffer.interruption = std::move(interruption);
    });
  };
}

// The data callback holds its own reference to `ring`, so the ring outlives the stream whichever
// member is destroyed first.
struct OpenInput {
  std::unique_ptr<AudioStream> stream;
  std::shared_ptr<CaptureRing> ring;
  std::uint32_t channels = 1;
};

std::expected<OpenInput, std::string> open_input(const CaptureJob& job) {
  auto device = job.host->default_device(DeviceDirection::input);
  if (!device) return failure(std::string(kUnavailable));
  auto config = job.host->default_config(*device);
  if (!config) return failure(input_failure(kStartFailed, config.error()));

  const std::uint32_t rate = config->stream.sample_rate;
  const std::uint32_t channels = std::max<std::uint32_t>(config->stream.channels, 1);
  // Must come before the stream is built: the new stream's error callback writes into this buffer,
  // and a later restart would wipe its text.
  job.capture->with([&](CaptureBuffer& buffer) { buffer.restart(rate, channels); });
  // Stored before the start report is sent, since the engine reads the rate as soon as the start
  // has succeeded.
  job.rate->store(rate);
  if (!accepted(config->format))
    return failure("audio_input_format: " + std::string(sample_format_name(config->format)));

  // A whole number of frames: 48000 Hz in stereo gives 48000 * 10 * 2 = 960000 floats. A rate
  // under 8000 is sized as 8000.
  auto ring = std::make_shared<CaptureRing>(std::size_t{std::max(rate, 8000u)} * kCaptureRingSeconds * channels);
  auto stream = job.host->build_input_stream(*device, config->stream, config->format,
                                             capture_input_callback(config->format, ring, channels),
                                             note_interruption(job.capture));
  if (!stream) {
    if (stream.error().kind == AudioErrorKind::config_not_supported) return failure("audio_input_format");
    return failure(input_failure(kStartFailed, stream.error()));
  }
  if (auto started = (*stream)->start(); !started) return failure(device_error_text(kStartFailed, started.error()));
  return OpenInput{std::move(*stream), std::move(ring), channels};
}

// Moves every whole frame waiting in the ring into the capture buffer, and the
// count of frames lost since the last drain.
void drain(CaptureRing& ring, Guarded<CaptureBuffer>& capture, std::uint32_t channels) {
  // Rounded down to whole frames, since push_frames drops a partial one: 7 waiting floats in
  // stereo give 6, and the seventh stays for the next drain.
  const std::size_t count = ring.samples.available() / channels * channels;
  // Reading and zeroing in one step keeps a loss that the callback counts at the same moment from
  // being forgotten.
  const std::uint64_t lost = ring.lost_frames.exchange(0);
  if (count == 0 && lost == 0) return;
  capture.with([&](CaptureBuffer& buffer) {
    ring.samples.read(count, [&](std::span<const float> part) { buffer.push_frames(part); });
    buffer.lost_frames += lost;
  });
}

}  // namespace

InputCallback capture_input_callback(SampleFormat format, std::shared_ptr<CaptureRing> ring, std::uint32_t channels) {
  return visit_sample_type(format, [&]<typename T>(std::type_identity<T>) -> InputCallback {
    return [ring = std::move(ring), width = std::size_t{channels}](const InputBuffer& buffer) {
      const auto samples = buffer.samples<T>();
      const std::size_t delivered = samples.size() / width;
      // Counted in frames so that no frame is split. With 480 frames delivered and room for 300,
      // the first 300 are kept and 180 are counted as lost.
      const std::size_t frames = std::min(delivered, ring->samples.free_space() / width);
      auto from = samples.begin();
      ring->samples.write(frames * width, [&](std::span<float> part) {
        for (float& slot : part) slot = to_float_sample(*from++);
      });
      if (frames < delivered) ring->lost_frames.fetch_add(delivered - frames);
    };
  });
}

void capture_thread_main(std::stop_token stop, CaptureJob job) {
  auto input = open_input(job);
  if (!input) {
    job.report.send(std::unexpected(std::move(input.error())));
    return;
  }
  job.report.send({});
  do {
    drain(*input->ring, *job.capture, input->channels);
  } while (!wait_unless_stopped(stop, kCaptureDrainInterval));
  input->stream.reset();  // no callback runs after this
  // Picks up what arrived after the loop's last drain; run before the close, it could miss a final
  // callback.
  drain(*input->ring, *job.capture, input->channels);
}

}  // namespace tonwick
