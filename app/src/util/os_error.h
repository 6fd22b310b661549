#pragma once

#include <string>

namespace tonwick {

// The system's message for an errno value followed by " (os error N)",
// the form every file and device error of the program takes.
std::string os_error_text(int error_number);

// os_error_text(errno), read at the moment of the call.
std::string last_os_error_text();

}  // namespace tonwick
