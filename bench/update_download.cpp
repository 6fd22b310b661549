// The updater's memory while it installs a large package: a 200 MB package (by
// default; the first argument names another size in MB) of incompressible
// bytes, signed with a key made here, served by the loopback HTTPS server of
// the updater's tests, downloaded, verified, unpacked and swapped in by the
// real updater. Prints the process's peak resident memory before and after:
// the download streams to disk, so the difference does not grow with the size.
//
//   build/release/bench/bench_update_download [MB]

#include "platform/updater/updater.h"

#include "test_support/temp_folder.h"
#include "updater/https_test_server.h"
#include "updater/update_fixtures.h"
#include "util/json.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace tonwick {
namespace {

constexpr const char* kPlatform = "linux-x86_64";

double peak_resident_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A file of `megabytes` random bytes, written a megabyte at a time.
void write_noise(const std::filesystem::path& file, int megabytes) {
  std::ofstream out(file, std::ios::binary);
  std::mt19937_64 random(7);
  std::vector<std::uint64_t> block((1 << 20) / sizeof(std::uint64_t));
  for (int i = 0; i < megabytes; ++i) {
    for (std::uint64_t& word : block) word = random();
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
  }
}

int run(int megabytes) {
  const TempFolder folder;
  const TestCertificate certificate = make_test_certificate(folder.path());
  const MinisignKeyPair keys = make_minisign_key_pair(folder.path(), "maker");
  const std::filesystem::path program_folder = folder.path() / "lib" / "tonwick";
  lay_down(program_folder, program_entries("0.7.0"));

  // The package: the next program folder with the noise beside the programs, packed by tar.
  const std::filesystem::path next = folder.path() / "next";
  lay_down(next, program_entries("0.8.0"));
  write_noise(next / "payload.bin", megabytes);
  const std::filesystem::path package = folder.path() / "next.tar.gz";
  const std::string pack = "tar -C '" + next.string() + "' -czf '" + package.string() + "' .";
  if (std::system(pack.c_str()) != 0) {
    std::fprintf(stderr, "bench_update_download: tar failed\n");
    return 1;
  }
  const std::string signature =
      minisign_signature(keys, package, SignatureForm::prehashed, std::string("Tonwick 0.8.0 ") + kPlatform);
  std::filesystem::remove_all(next);

  std::string description;
  HttpsTestServer server(certificate.certificate, certificate.key, [&](const std::string& path) {
    if (path == "/tonwick/updates/windows/latest.json") return TestAnswer{.body = description};
    if (path == "/next.tar.gz") return TestAnswer{.body_file = package};
    return TestAnswer{.status = 404};
  });
  description = Json{{"version", "0.8.0"},
                     {"platforms", {{kPlatform, {{"url", server.origin() + "/next.tar.gz"}, {"signature", signature}}}}}}
                    .dump();

  Updater updater(UpdaterSettings{.endpoint = server.origin() + "/tonwick/updates/windows/latest.json",
                                  .public_key = keys.public_key,
                                  .current_version = "0.7.0"},
                  UpdaterSeams{.https = {.trusted_certificates = certificate.certificate},
                               .program_folder = program_folder,
                               .platform = kPlatform});
  const double before = peak_resident_mb();
  const auto started = std::chrono::steady_clock::now();
  auto offer = updater.check({});
  if (!offer || !*offer) {
    std::fprintf(stderr, "bench_update_download: no offer: %s\n", offer ? "nothing newer" : offer.error().c_str());
    return 1;
  }
  std::uint64_t received = 0;
  const InstallProgress progress{.started = [](std::optional<std::uint64_t>) {},
                                 .chunk = [&](std::uint64_t length) { received += length; },
                                 .finished = [] {}};
  if (auto installed = updater.download_and_install(**offer, progress); !installed) {
    std::fprintf(stderr, "bench_update_download: %s\n", installed.error().c_str());
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double after = peak_resident_mb();
  std::printf("package: %.1f MB received in %.1f s (download, verification, unpacking, swap)\n",
              static_cast<double>(received) / (1 << 20), seconds);
  std::printf("peak resident memory: %.1f MB before the install, %.1f MB after it (+%.1f MB)\n", before, after,
              after - before);
  return 0;
}

}  // namespace
}  // namespace tonwick

int main(int argc, char** argv) {
  const int megabytes = argc > 1 ? std::atoi(argv[1]) : 200;
  if (megabytes <= 0) {
    std::fprintf(stderr, "usage: bench_update_download [MB]\n");
    return 2;
  }
  return tonwick::run(megabytes);
}
