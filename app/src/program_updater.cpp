/*
 * Takes the reported version from the package info and the updater's endpoint, public key and
 * current version from the app config, leaving the seams at their defaults.
 */
#include "program_updater.h"

namespace tonwick {

ProgramUpdater program_updater(const AppConfig& config, const PackageInfo& package) {
  return ProgramUpdater{.version = package.version,
                        .settings = UpdaterSettings{.endpoint = config.updater.endpoint,
                                                    .public_key = config.updater.public_key,
                                                    .current_version = config.version},
                        .seams = {}};
}

}  // namespace tonwick
