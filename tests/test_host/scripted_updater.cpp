/*
 * Plays an updater from a script, so a test decides what a check finds and how an install runs.
 * script() stores the two parts, check() and download() act them out, and state() reports the
 * counters. The script, counters and hold flags are shared between threads under mutex_; changed_
 * wakes a held download when release() is called.
 */
#include "test_host/scripted_updater.h"

namespace tonwick {
namespace {

// Two layers of result: a missing or null length is a valid "unknown size" (nullopt inside the
// expected), while any other non-count is an error.
std::expected<std::optional<std::uint64_t>, std::string> content_length(const Json& install) {
  const Json* length = find_member(install, "content_length");
  if (length == nullptr || length->is_null()) return std::nullopt;
  if (const auto bytes = as_non_negative_integer(*length)) return bytes;
  return std::unexpected(std::string("content_length must be a byte count or null"));
}

std::expected<std::vector<std::uint64_t>, std::string> chunks(const Json& install) {
  std::vector<std::uint64_t> lengths;
  const Json* listed = find_member(install, "chunks");
  // A missing list means no chunks, but an explicit null is refused, unlike for content_length.
  if (listed == nullptr) return lengths;
  if (!listed->is_array()) return std::unexpected(std::string("chunks must be a list of byte counts"));
  for (const Json& chunk : *listed) {
    const auto bytes = as_non_negative_integer(chunk);
    if (!bytes) return std::unexpected(std::string("chunks must be a list of byte counts"));
    lengths.push_back(*bytes);
  }
  return lengths;
}

// A download whose install always succeeds: the host has no program to replace.
class ScriptedDownload final : public DownloadedUpdate {
 public:
  std::expected<void, std::string> install() override { return {}; }
};

}  // namespace

std::expected<std::optional<UpdateOffer>, std::string> ScriptedUpdater::check(std::stop_token) {
  std::lock_guard lock(mutex_);
  // Counted before the outcome is chosen, so checks that find nothing or fail count too. If the
  // script has both an error and a version, the error wins.
  ++checks_;
  if (check_.is_null()) return std::nullopt;
  if (const auto error = string_member(check_, "error")) return std::unexpected(std::string(*error));
  const auto version = string_member(check_, "version");
  const auto notes = string_member(check_, "notes");
  const auto date = string_member(check_, "date");
  return UpdateOffer{.current_version = "",
                     .version = std::string(version.value_or("")),
                     .date = date ? std::optional<std::string>(*date) : std::nullopt,
                     .notes = notes ? std::optional<std::string>(*notes) : std::nullopt,
                     .raw_description = check_.dump()};
}

std::expected<std::unique_ptr<DownloadedUpdate>, std::string> ScriptedUpdater::download(
    const UpdateOffer&, const InstallProgress& progress) {
  InstallScript install;
  {
    std::lock_guard lock(mutex_);
    ++installs_;
    // Copied so that the progress callbacks run without the lock; a script arriving meanwhile
    // applies to the next download.
    install = install_;
  }
  progress.started(install.content_length);
  for (const std::uint64_t chunk : install.chunks) progress.chunk(chunk);
  if (install.hold) {
    std::unique_lock lock(mutex_);
    holding_ = true;
    // Forgets any earlier release: one sent before this point does not end the hold. A test should
    // see "holding" as true before it releases.
    released_ = false;
    changed_.notify_all();
    std::stop_token stop = progress.stop;
    changed_.wait(lock, stop, [this] { return released_; });
    holding_ = false;
    // The wait ends on release or stop. If both have happened, the release counts and the install
    // goes on.
    if (!released_) return std::unexpected(std::string("the install was cancelled"));
  }
  // A scripted error comes after all the chunks and any hold, and finished() is then not reported.
  if (install.error) return std::unexpected(*install.error);
  progress.finished();
  return std::make_unique<ScriptedDownload>();
}

std::expected<void, std::string> ScriptedUpdater::script(const Json& script) {
  if (!script.is_object()) return std::unexpected(std::string("updater takes an object"));
  std::lock_guard lock(mutex_);
  // A part left out of the script keeps its earlier setting.
  if (const Json* check = find_member(script, "check")) {
    if (!check->is_null() && !check->is_object()) return std::unexpected(std::string("check: an object or null"));
    if (check->is_object() && !string_member(*check, "version") && !string_member(*check, "error")) {
      return std::unexpected(std::string("check: a version or an error"));
    }
    check_ = *check;
  }
  if (const Json* install = find_member(script, "install")) {
    if (!install->is_object()) return std::unexpected(std::string("install: an object"));
    auto length = content_length(*install);
    if (!length) return std::unexpected(length.error());
    auto lengths = chunks(*install);
    if (!lengths) return std::unexpected(lengths.error());
    const auto error = string_member(*install, "error");
    // Replaces the whole install script: {"install": {"chunks": [5]}} also clears an earlier hold,
    // error and length.
    install_ = InstallScript{.content_length = *length,
                             .chunks = std::move(*lengths),
                             .hold = member_is_true(*install, "hold"),
                             .error = error ? std::optional<std::string>(*error) : std::nullopt};
  }
  return {};
}

void ScriptedUpdater::release() {
  std::lock_guard lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

void ScriptedUpdater::restart() {
  std::lock_guard lock(mutex_);
  ++restarts_;
}

Json ScriptedUpdater::state() const {
  // One lock for all four values, so they belong to the same moment.
  std::lock_guard lock(mutex_);
  return Json{{"checks", checks_},
              {"installs", installs_},
              {"restarts", restarts_},
              {"holding", holding_}};
}

}  // namespace tonwick
