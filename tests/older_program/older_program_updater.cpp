// The desktop program as an older release that an update test can update:
// the version it reports and its update server, public key and trusted
// certificates come from the test's environment instead of the build.
//
//   TONWICK_TEST_VERSION              the version it reports and updates from
//   TONWICK_TEST_UPDATE_SERVER        https://127.0.0.1:<port> of the test's server
//   TONWICK_TEST_UPDATE_PUBLIC_KEY    the minisign public key made by the test
//   TONWICK_TEST_UPDATE_CERTIFICATES  the PEM file of the server's certificate

#include "program_updater.h"

#include <cstdlib>

namespace tonwick {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

ProgramUpdater program_updater(const AppConfig&, const PackageInfo&) {
  const std::string version = environment("TONWICK_TEST_VERSION");
  const std::string server = environment("TONWICK_TEST_UPDATE_SERVER");
  UpdaterSeams seams;
  if (const std::string certificates = environment("TONWICK_TEST_UPDATE_CERTIFICATES"); !certificates.empty()) {
    seams.https.trusted_certificates = certificates;
  }
  return ProgramUpdater{
      .version = version,
      .settings = UpdaterSettings{.endpoint = server.empty() ? "" : server + std::string(kUpdatePath),
                                  .public_key = environment("TONWICK_TEST_UPDATE_PUBLIC_KEY"),
                                  .current_version = version},
      .seams = std::move(seams)};
}

}  // namespace tonwick
