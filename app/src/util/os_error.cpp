#include "util/os_error.h"

#include <cerrno>
#include <cstring>

namespace tonwick {

std::string os_error_text(int error_number) {
  char buffer[256];
  // GNU strerror_r returns the message, which may or may not live in buffer.
  const char* message = strerror_r(error_number, buffer, sizeof buffer);
  std::string text(message);
  text.append(" (os error ").append(std::to_string(error_number)).append(")");
  return text;
}

std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace tonwick
