#pragma once

// The capture thread of a take: it runs the default input device and moves
// what the input delivers into the engine's capture buffer.

#include "audio/capture_buffer.h"
#include "audio/worker_start.h"
#include "platform/audio/audio_host.h"
#include "util/guarded.h"
#include "util/spsc_ring.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>

namespace tonwick {

struct CaptureJob {
  std::shared_ptr<AudioHost> host;
  std::shared_ptr<Guarded<CaptureBuffer>> capture;
  std::shared_ptr<std::atomic<std::uint32_t>> rate;  // set to the device's rate
  StartSender report;
};

// How often the capture thread empties the input's ring into the capture buffer.
inline constexpr std::chrono::milliseconds kCaptureDrainInterval{10};

// Body of the capture thread. Opens the default input device, restarts the
// capture buffer for it and reports whether the input started; then, until
// `stop`, moves the input into the buffer. It closes the input before it
// returns, and by then the buffer holds everything the input delivered.
void capture_thread_main(std::stop_token stop, CaptureJob job);

// The input's frames on their way from the data callback to the capture thread.
struct CaptureRing {
  explicit CaptureRing(std::size_t capacity) : samples(capacity) {}

  SpscRing<float> samples;                  // interleaved frames
  std::atomic<std::uint64_t> lost_frames{0};  // frames that found the ring full
};

// How much input the ring holds: the capture thread may stall this long
// (a slow disk, a busy machine) before a frame is lost.
inline constexpr std::uint32_t kCaptureRingSeconds = 10;

// The input data callback: each whole frame of a device buffer goes into
// `ring` as `channels` floats. It never blocks or allocates; frames that do not
// fit are counted in `lost_frames`, and the take then fails instead of keeping a gap.
InputCallback capture_input_callback(SampleFormat format, std::shared_ptr<CaptureRing> ring, std::uint32_t channels);

}  // namespace tonwick
