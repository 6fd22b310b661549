#include "shell/bridge_service.h"

#include "studio/studio.h"
#include "studio/studio_tick.h"
#include "studio/tool_handler.h"
#include "transport/bridge_protocol.h"
#include "util/atomic_file.h"
#include "util/file_descriptor.h"
#include "util/folder_listing.h"
#include "util/json_reader.h"
#include "util/json_writer.h"
#include "util/private_folder.h"
#include "util/run_and_catch.h"
#include "util/stop_wait.h"
#include "util/utf8.h"
#include "util/uuid.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <utility>

namespace tonwick {
namespace {

namespace fs = std::filesystem;

// After these tools succeed the user is brought to the practice.
constexpr std::array<std::string_view, 4> kWindowRaisingTools = {"launch_app", "prepare_recording",
                                                                 "start_practice", "resume_session"};

bool is_exchange_file_name(std::string_view name) {
  return name.ends_with(kRequestSuffix) || name.ends_with(kResponseSuffix) || name.ends_with(kUnansweredSuffix);
}

void log_practice_error(std::string_view text) {
  const std::string line = "[practice] " + std::string(text) + "\n";
  std::fputs(line.c_str(), stderr);
}

bool is_current(const Json& request, const BridgeHost& host, const BridgePassOptions& options) {
  const auto token = string_member(request, "token");
  const Json* expires_member = find_member(request, "expires_at");
  const auto expires_at = expires_member ? as_non_negative_integer(*expires_member) : std::nullopt;
  const auto now = static_cast<std::uint64_t>(bridge_time(options.clock->now_ms()));
  return token == host.token && expires_at && *expires_at >= now;
}

// Runs the tool of one current request.
BridgeResponse run_request(const Json& request, BridgeStudio& studio, const BridgePassOptions& options) {
  const std::string name(string_member(request, "name").value_or(""));
  auto answer = studio.handle_tool(name, member_or_null(request, "arguments"));
  const bool raises_window =
      std::find(kWindowRaisingTools.begin(), kWindowRaisingTools.end(), name) != kWindowRaisingTools.end();
  if (answer && raises_window && options.show_main_window) options.show_main_window();
  return answer;
}

// Makes `text` the whole contents of the open file.
bool replace_contents(int file, std::string_view text) {
  return ::lseek(file, 0, SEEK_SET) == 0 && write_all(file, text) &&
         ::ftruncate(file, static_cast<off_t>(text.size())) == 0;
}

// The tool of the request file `raw_name` has run, but its answer could not be
// written: the request file becomes "<id>.unanswered.json", which needs no room
// on the disk. Its bytes are written over (not emptied first, which would give
// their room away) with the mark: the reason where there is room for it, else
// the bare mark, which fits in the request's own bytes.
void mark_unanswered(const FolderListing& listing, const std::string& raw_name, const std::string& name,
                     const Json& request, const std::string& reason) {
  const std::string line = "[bridge] the answer to " + std::string(string_member(request, "name").value_or("")) +
                           " could not be written: " + reason + "\n";
  std::fputs(line.c_str(), stderr);
  FileDescriptor file(::openat(listing.fd(), raw_name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.valid() && !replace_contents(file.get(), unanswered_mark(reason))) {
    (void)replace_contents(file.get(), kBareUnansweredMark);
  }
  file.close();
  if (::renameat(listing.fd(), raw_name.c_str(), listing.fd(), unanswered_file_name_for(name).c_str()) != 0) {
    ::unlinkat(listing.fd(), raw_name.c_str(), 0);
  }
}

// Reads, answers and deletes one request file (a regular file). Files that are
// too large, not this user's, unreadable or not JSON are deleted without an answer.
void serve_request_file(const FolderListing& listing, const std::string& raw_name, const std::string& name,
                        const BridgeHost& host, BridgeStudio& studio, const BridgePassOptions& options) {
  const auto drop = [&] { ::unlinkat(listing.fd(), raw_name.c_str(), 0); };

  auto bytes = read_bridge_file(listing.fd(), raw_name, kMaxRequestBytes);
  if (!bytes) return drop();
  auto request = parse_json(*bytes);
  if (!request) return drop();

  const std::string answer_name = response_file_name_for(name);
  if (!is_current(*request, host, options)) {
    // Nothing ran: should the refusal not reach twk-mcp, it reports the request as lost.
    const BridgeResponse refusal = std::unexpected(std::string(kExpiredRequest));
    (void)write_json_atomic(listing.fd(), answer_name, bridge_response_json(refusal));
    return drop();
  }
  const BridgeResponse answer = run_request(*request, studio, options);
  if (auto written = write_json_atomic(listing.fd(), answer_name, bridge_response_json(answer)); !written) {
    return mark_unanswered(listing, raw_name, name, *request, written.error());
  }
  drop();
}

// An entry named as a request or an unanswered mark that is no regular file (a
// folder, a link, a pipe) never becomes one: it goes, a folder only when it is empty.
void remove_false_entry(const FolderListing& listing, const std::string& raw_name, const struct stat& info) {
  ::unlinkat(listing.fd(), raw_name.c_str(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0);
}

// Answers and requests left unanswered, and the temporary files of requests and
// answers whose writer was killed.
bool is_left_unread(std::string_view name) {
  if (name.ends_with(kResponseSuffix) || name.ends_with(kUnansweredSuffix)) return true;
  const auto target = atomic_write_target(name);
  return target && (is_request_file_name(*target) || target->ends_with(kResponseSuffix));
}

std::int64_t modified_ms(const struct stat& info) {
  return std::int64_t{info.st_mtim.tv_sec} * 1000 + info.st_mtim.tv_nsec / 1'000'000;
}

// Removes the regular file when it was last written more than kUnreadFileLifetimeMs
// ago, and an unanswered mark that is no regular file at once.
void remove_if_left_unread(const FolderListing& listing, const std::string& raw_name, std::int64_t now) {
  struct stat info {};
  if (::fstatat(listing.fd(), raw_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISREG(info.st_mode)) {
    if (raw_name.ends_with(kUnansweredSuffix)) remove_false_entry(listing, raw_name, info);
    return;
  }
  if (now - modified_ms(info) > kUnreadFileLifetimeMs) ::unlinkat(listing.fd(), raw_name.c_str(), 0);
}

// Runs one pass; one that throws counts as the end of the bridge. The exception
// has left the pass through the guard of the application lock, which poisoned
// the lock on its way out, so the program goes on without the bridge.
bool pass_contained(const std::function<bool()>& pass) {
  bool serving = false;
  const auto failure = run_and_catch([&] { serving = pass(); });
  if (!failure) return serving;
  const std::string line = "[bridge] a pass failed, the bridge stops: " + *failure + "\n";
  std::fputs(line.c_str(), stderr);
  return false;
}

}  // namespace

std::expected<void, std::string> StudioBridge::tick() { return studio_tick(studio_); }

bool StudioBridge::mcp_enabled() const { return studio_.store.db.permissions.enabled; }

std::expected<Json, std::string> StudioBridge::handle_tool(std::string_view name, const Json& arguments) {
  return tonwick::handle_tool(studio_, name, arguments, /*local=*/false);
}

std::expected<BridgeHost, std::string> init_bridge(const fs::path& data_dir) {
  if (auto created = create_private_folders(data_dir); !created) return std::unexpected(created.error());
  auto data = FolderHandle::open(data_dir);
  if (!data) return std::unexpected(data.error());
  auto folder = open_own_private_folder(*data, kBridgeFolderName);
  if (!folder) return std::unexpected(folder.error());
  auto listing = FolderListing::open_at(folder->fd());
  if (!listing) return std::unexpected(listing.error());
  while (auto raw_name = listing->next()) {
    if (is_exchange_file_name(utf8_lossy(*raw_name))) ::unlinkat(listing->fd(), std::string(*raw_name).c_str(), 0);
  }
  return BridgeHost{.folder = std::move(*folder), .token = new_id()};
}

BridgeService::BridgeService(BridgeHost host) : host_(std::move(host)), current_status_{.token = host_.token} {}

void BridgeService::serve_pass(BridgeStudio& studio, const BridgePassOptions& options) {
  if (auto ticked = studio.tick(); !ticked) log_practice_error(ticked.error());

  current_status_.enabled = studio.mcp_enabled();
  current_status_.updated_at = options.clock->now_ms();
  if (status_due()) publish_status();

  auto listing = FolderListing::open_at(host_.folder.fd());
  if (!listing) return;
  const std::int64_t now = options.clock->now_ms();
  std::size_t served = 0;
  while (served < kMaxRequestsPerPass) {
    const auto raw_name = listing->next();
    if (!raw_name) break;
    const std::string raw(*raw_name);
    // The lossy name ends in ".request.json" exactly when the raw one does, so only
    // request files pay for the conversion.
    if (is_request_file_name(raw)) {
      struct stat info {};
      // An entry whose kind cannot be read is left for a later pass.
      if (::fstatat(listing->fd(), raw.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!S_ISREG(info.st_mode)) {
        remove_false_entry(*listing, raw, info);
        continue;
      }
      ++served;
      serve_request_file(*listing, raw, utf8_lossy(raw), host_, studio, options);
    } else if (is_left_unread(raw)) {
      remove_if_left_unread(*listing, raw, now);
    }
  }
}

bool BridgeService::status_due() const {
  if (!written_status_) return true;
  const BridgeStatus& written = *written_status_;
  if (written.enabled != current_status_.enabled || written.token != current_status_.token) return true;
  const std::int64_t now = current_status_.updated_at;
  return now < written.updated_at || now - written.updated_at >= kStatusRefreshMs;
}

void BridgeService::publish_status() {
  if (write_bridge_status(host_.folder.fd(), current_status_)) {
    written_status_ = current_status_;
  }
}

void mcp_bridge_loop(std::stop_token stop, const std::function<bool()>& pass) {
  while (!wait_unless_stopped(stop, kBridgePassInterval)) {
    if (!pass_contained(pass)) return;
  }
}

}  // namespace tonwick
