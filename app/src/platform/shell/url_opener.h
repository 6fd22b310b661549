#pragma once

#include <expected>
#include <string>

namespace tonwick {

// Hands a web, mail or telephone address to the desktop's default handler for
// its scheme (GIO); the error text when there is none or it cannot start.
// The caller checks the address against the grant first (shell_commands.h).
std::expected<void, std::string> open_url_with_desktop(const std::string& url);

}  // namespace tonwick
