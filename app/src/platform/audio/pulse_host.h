#pragma once

#include "platform/audio/audio_host.h"

#include <memory>

namespace tonwick {

// The device layer over the PulseAudio client library (works with PulseAudio
// and with PipeWire's PulseAudio server). Creating it never fails: the server
// is reached at the first call and again after it went away. Device ids are
// sink and source names; a stream stays on its device (it is never moved to
// another one) and fails with device_not_available when its device goes away.
std::unique_ptr<AudioHost> make_pulse_host();

}  // namespace tonwick
