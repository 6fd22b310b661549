#pragma once

// How failures of the audio device layer become error texts on the input side
// (capture, microphone monitor, pitch monitor).

#include "platform/audio/audio_host.h"

#include <string>
#include <string_view>

namespace tonwick {

// Whether a failure is the system refusing this program the microphone: the
// device layer's own access_denied kind, or a detail that ends with
// "(os error 5)" or "(os error -2147024891)".
bool is_access_denied(const AudioError& error);

// "audio_input_access_denied: <detail>" when access was denied, whatever
// `code` is; "<code>: <detail>" otherwise.
std::string device_error_text(std::string_view code, const AudioError& error);

}  // namespace tonwick
