/*
 * Words device failures as error texts, checking for refused access first; a refusal reported
 * under another kind is recognised by the error number ending its message.
 */
#include "audio/device_error.h"

namespace tonwick {

bool is_access_denied(const AudioError& error) {
  return error.kind == AudioErrorKind::access_denied || error.message.ends_with("(os error 5)") ||
         error.message.ends_with("(os error -2147024891)");
}

std::string device_error_text(std::string_view code, const AudioError& error) {
  if (is_access_denied(error)) return "audio_input_access_denied: " + error.message;
  std::string text(code);
  return text.append(": ").append(error.message);
}

}  // namespace tonwick
