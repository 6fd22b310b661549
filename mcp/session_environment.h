#pragma once

#include "mcp/session_source.h"
#include "transport/data_folder.h"

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tonwick::mcp {

// Environment variables by name.
using EnvironmentVariables = std::map<std::string, std::string, std::less<>>;

// The environment in which twk-mcp finds its data folder and starts the
// desktop program: its own, completed from the graphical session.
struct SessionEnvironment {
  EnvironmentVariables variables;
  // Empty when `variables` name a display; otherwise what was looked for and
  // not found, for the launch's error.
  std::string missing_display;
};

// MCP clients start servers with a few variables only (HOME, PATH, USER and
// the like). When `own` names no display, the graphical session's variables
// (its display, runtime folder, session bus, sound server, data folders,
// locale and desktop) are recovered: first from the environment of the systemd
// user manager on the session bus, then from what the runtime folder
// ($XDG_RUNTIME_DIR, or /run/user/<uid>) shows. A variable that `own` sets to
// a non-empty value always wins. An X display is never guessed.
SessionEnvironment session_environment(const EnvironmentVariables& own, uid_t uid, const SessionSource& source);

// The variables of this process.
EnvironmentVariables process_environment();

EnvironmentLookup lookup_in(const EnvironmentVariables& variables);

// "NAME=value" entries, as a new process receives them.
std::vector<std::string> environment_entries(const EnvironmentVariables& variables);

}  // namespace tonwick::mcp
