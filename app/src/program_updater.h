#pragma once

// The updater of the desktop program: the version it reports and the settings
// its updater checks and installs with. The program takes them from its build
// (program_updater.cpp); the end-to-end test of an update builds the same
// program around settings of its own.

#include "config/app_config.h"
#include "platform/updater/updater.h"

#include <string>

namespace tonwick {

struct ProgramUpdater {
  std::string version;
  UpdaterSettings settings;
  UpdaterSeams seams;
};

ProgramUpdater program_updater(const AppConfig& config, const PackageInfo& package);

}  // namespace tonwick
