#pragma once

// The page's reports of the key events it takes, which a window's gates wait
// for: a script that the window runs at document start, before the page's own
// scripts, posts an empty message to one of the window's script message
// handlers for each key event of one type that the page receives.

#include <string>
#include <string_view>

namespace tonwick {

// Reports to `handler` each event of `type` ("keydown", "keyup") for which
// `condition`, a script expression of `event`, holds.
std::string key_event_report_script(std::string_view handler, std::string_view type, std::string_view condition = "true");

}  // namespace tonwick
