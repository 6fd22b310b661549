#pragma once

// HTTPS downloads over libcurl for the updater: only https (redirects too, at
// most kMaxRedirects of them), the server's certificate and host name always
// verified, a time-out for connecting and for a transfer that stalls, and a
// size limit on what may arrive.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace tonwick {

struct HttpsOptions {
  // The certificates to trust (a PEM file) instead of the system's. Tests only:
  // the test host and the unit tests pass their own; the program never sets it.
  std::optional<std::filesystem::path> trusted_certificates{};
  std::string user_agent = "Tonwick";
};

// What a download reports while it runs: the content length once the answer's
// headers are in (nothing when the server does not say), then every chunk's size.
// A stop request ends the transfer with the error "the download was cancelled".
struct DownloadProgress {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::uint64_t chunk_length)> chunk;
  std::stop_token stop{};
};

inline constexpr long kMaxRedirects = 5;

// The body at `url`, at most `limit` bytes; what it is (a description, a
// package) names it in the error texts.
std::expected<std::string, std::string> fetch_text(const HttpsOptions& options, const std::string& url,
                                                   std::uint64_t limit, std::string_view what,
                                                   std::stop_token stop = {});

// Writes the body at `url` into `target` (created, or emptied) as it arrives, at most `limit` bytes.
std::expected<void, std::string> download_to_file(const HttpsOptions& options, const std::string& url,
                                                  const std::filesystem::path& target, std::uint64_t limit,
                                                  std::string_view what, const DownloadProgress& progress);

}  // namespace tonwick
