/*
 * Builds the JSON texts and file names of the bridge's exchange and moves them to and from a
 * folder that the caller holds open as a descriptor. Values go out through to_compact_json and an
 * atomic write. Coming back, a file is first opened and vetted by BridgeFile::open, and its bytes
 * are then read under the caller's size limit. No state is shared between calls, and failures come
 * back as std::expected values. The texts of the unanswered mark are built and recognised here by
 * the same function, so its wording may change only in one place.
 */
#include "transport/bridge_protocol.h"

#include "util/atomic_file.h"
#include "util/file_descriptor.h"
#include "util/json_reader.h"
#include "util/json_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tonwick {
namespace {

// Private to the user; flushed before the rename, but the rename itself need not
// survive a power loss: after a restart every request has expired and the status is stale.
constexpr AtomicWriteOptions kBridgeFileWrite{.permissions = 0600, .sync_folder = false};
constexpr AtomicWriteOptions kStatusFileWrite{.permissions = 0600, .sync_file = false, .sync_folder = false};

// Each round copies the text before the next suffix, appends the replacement and drops both from
// the front of the view, so replaced text is never searched again. With ".response.json",
// "a.request.json.request.json" becomes "a.response.json.response.json". A name without the suffix
// comes back unchanged, which for a caller means the very name it passed in.
std::string with_request_suffix_replaced(std::string_view request_name, std::string_view suffix) {
  std::string replaced;
  while (true) {
    const std::size_t at = request_name.find(kRequestSuffix);
    if (at == std::string_view::npos) break;
    replaced.append(request_name.substr(0, at)).append(suffix);
    request_name.remove_prefix(at + kRequestSuffix.size());
  }
  replaced.append(request_name);
  return replaced;
}

}  // namespace

std::filesystem::path bridge_dir(const std::filesystem::path& data_dir) { return data_dir / kBridgeFolderName; }

Json bridge_status_json(const BridgeStatus& status) {
  return Json{{"enabled", status.enabled}, {"token", status.token}, {"updated_at", bridge_time(status.updated_at)}};
}

std::expected<void, std::string> write_bridge_status(int folder_fd, const BridgeStatus& status) {
  return write_file_atomic_at(folder_fd, kStatusFileName, to_compact_json(bridge_status_json(status)),
                              kStatusFileWrite);
}

Json bridge_request_json(const BridgeRequest& request) {
  return Json{{"arguments", request.arguments},
              {"expires_at", bridge_time(request.expires_at)},
              {"name", request.name},
              {"token", request.token}};
}

// Exactly one of the two members is written, so a reader never has to choose between them. A null
// result still appears as {"result":null}.
Json bridge_response_json(const BridgeResponse& response) {
  if (response) return Json{{"result", *response}};
  return Json{{"error", response.error()}};
}

// An answer with neither a string "error" nor a "result" counts as a successful null, not as a
// failure: {"error":5} reads as null.
BridgeResponse bridge_response_from(const Json& answer) {
  if (auto error = string_member(answer, "error")) return std::unexpected(std::string(*error));
  return member_or_null(answer, "result");
}

std::int64_t bridge_time(std::int64_t now_ms) { return now_ms < 0 ? 0 : now_ms; }

bool is_request_file_name(std::string_view name) { return name.ends_with(kRequestSuffix); }

std::string response_file_name_for(std::string_view request_name) {
  return with_request_suffix_replaced(request_name, kResponseSuffix);
}

std::string unanswered_file_name_for(std::string_view request_name) {
  return with_request_suffix_replaced(request_name, kUnansweredSuffix);
}

// With an empty reason the text ends after the detail; otherwise ": " and the reason follow. The
// empty-reason text is therefore a prefix of every other one, which unanswered_mark_error relies
// on.
std::string answer_not_written_error(std::string_view reason) {
  std::string error = std::string(kAnswerNotWritten).append(": ").append(kAnswerNotWrittenDetail);
  if (!reason.empty()) error.append(": ").append(reason);
  return error;
}

std::string unanswered_mark(std::string_view reason) {
  return to_compact_json(Json{{"error", answer_not_written_error(reason)}});
}

std::optional<std::string> unanswered_mark_error(std::string_view mark) {
  const auto said = parse_json(mark);
  const auto error = said ? string_member(*said, "error") : std::nullopt;
  if (!error) return std::nullopt;
  // The bare mark carries only the code, so the detail is added here and the client gets the same
  // wording as from a full mark without a reason.
  if (*error == kAnswerNotWritten) return answer_not_written_error("");
  if (!error->starts_with(answer_not_written_error(""))) return std::nullopt;
  return std::string(*error);
}

std::expected<void, std::string> write_json_atomic(int folder_fd, std::string_view name, const Json& value) {
  return write_bridge_file(folder_fd, name, to_compact_json(value));
}

std::expected<void, std::string> write_bridge_file(int folder_fd, std::string_view name, std::string_view bytes) {
  return write_file_atomic_at(folder_fd, name, bytes, kBridgeFileWrite);
}

std::expected<BridgeFile, BridgeFileError> BridgeFile::open(int folder_fd, const std::filesystem::path& name) {
  // O_NONBLOCK: opening a pipe that someone put there must not wait for a writer.
  FileDescriptor file(::openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) {
    // O_NOFOLLOW makes openat fail with ELOOP when the name itself is a link. Other failures, a
    // missing file among them, are reported as unreadable.
    return std::unexpected(errno == ELOOP ? BridgeFileError::not_regular : BridgeFileError::unreadable);
  }
  struct stat info {};
  // The checks use the open descriptor, not the name, so they hold for the file that is read later
  // even if the name is given to another file meanwhile.
  if (::fstat(file.get(), &info) != 0) return std::unexpected(BridgeFileError::unreadable);
  // A folder or pipe can be opened read-only without an error, so the type has to be checked here.
  // It comes before the owner: another user's pipe is not_regular, not foreign.
  if (!S_ISREG(info.st_mode)) return std::unexpected(BridgeFileError::not_regular);
  if (info.st_uid != ::geteuid()) return std::unexpected(BridgeFileError::foreign);
  return BridgeFile(std::move(file), static_cast<std::size_t>(info.st_size));
}

// The size seen at opening is only a first guess. For 10 bytes and a limit of 100 the buffer
// starts at 11; if the file keeps growing, it becomes 22, 44, 88 and then 101, and filling that
// last one means too_large.
std::expected<std::string, BridgeFileError> BridgeFile::read(std::size_t max_bytes) {
  if (size_ > max_bytes) return std::unexpected(BridgeFileError::too_large);
  // One byte beyond the size seen, so that a file that grows meanwhile is noticed.
  std::string contents(size_ + 1, '\0');
  std::size_t filled = 0;
  while (true) {
    // The buffer must have room before read_at is called: a read of zero bytes returns 0, which
    // would be taken for the end of the file.
    if (filled == contents.size()) {
      if (contents.size() > max_bytes) return std::unexpected(BridgeFileError::too_large);
      contents.resize(std::min(contents.size() * 2, max_bytes + 1));
    }
    const auto got = read_at(filled, contents.data() + filled, contents.size() - filled);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    filled += *got;
  }
  contents.resize(filled);
  return contents;
}

// An error can come after some pieces were already handed over, so the caller must be ready to
// discard them. An empty file gives 0 without a call of `take`. `piece_bytes` must be at least 1,
// because an empty buffer reads 0 bytes and looks like the end.
std::expected<std::size_t, BridgeFileError> BridgeFile::read_in_pieces(
    std::size_t max_bytes, std::size_t piece_bytes, const std::function<void(std::string_view)>& take) {
  if (size_ > max_bytes) return std::unexpected(BridgeFileError::too_large);
  // One byte beyond the size seen, as read does.
  std::string piece(std::min(piece_bytes, size_ + 1), '\0');
  std::size_t filled = 0;
  while (true) {
    const auto got = read_at(filled, piece.data(), piece.size());
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return filled;
    filled += *got;
    // Checked before the piece is handed over, so `take` never receives more than `max_bytes` in
    // total.
    if (filled > max_bytes) return std::unexpected(BridgeFileError::too_large);
    // The view points into the buffer that the next round overwrites; `take` must copy what it
    // wants to keep.
    take(std::string_view(piece.data(), *got));
  }
}

// pread takes its offset from the caller and leaves the descriptor's position alone, so a file can
// be read from the start more than once. A signal only causes another try; a short count is passed
// on, and the callers loop until they get 0.
std::expected<std::size_t, BridgeFileError> BridgeFile::read_at(std::size_t offset, char* into, std::size_t bytes) {
  while (true) {
    const ssize_t got = ::pread(file_.get(), into, bytes, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(BridgeFileError::unreadable);
  }
}

std::expected<std::string, BridgeFileError> read_bridge_file(int folder_fd, const std::filesystem::path& name,
                                                             std::size_t max_bytes) {
  auto file = BridgeFile::open(folder_fd, name);
  if (!file) return std::unexpected(file.error());
  return file->read(max_bytes);
}

}  // namespace tonwick
