/*
 * Runs blocking libcurl transfers that end in a string or a file. Both public functions fill a
 * Receiver with a limit, a stop token and a write function, and hand it to transfer(), which
 * configures a handle and performs it. While it runs, libcurl calls receive() for data and
 * stop_if_asked() for progress; either can abort, leaving its reason in the Receiver. transfer()
 * then turns that reason or libcurl's own code into the error text.
 */
#include "platform/updater/https_client.h"

#include "util/file_descriptor.h"
#include "util/os_error.h"

#include <curl/curl.h>
#include <fcntl.h>

#include <memory>
#include <mutex>

namespace tonwick {
namespace {

constexpr long kConnectTimeoutSeconds = 20;
// A transfer slower than this many bytes a second for this long has stalled.
constexpr long kStallBytesPerSecond = 16;
constexpr long kStallSeconds = 30;
// A larger buffer than libcurl's default means fewer calls of receive() for a big file.
constexpr long kReceiveBuffer = 256 * 1024;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// Initialises libcurl once for the process, also when threads race here. A failure is remembered
// and not tried again.
bool curl_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

// Where a transfer's bytes go, and why it stopped when it stopped early.
struct Receiver {
  std::uint64_t limit = 0;
  std::uint64_t received = 0;
  // Set by configured(); start() asks this handle for the content length.
  CURL* easy = nullptr;
  const DownloadProgress* progress = nullptr;
  bool started = false;
  std::function<bool(const char*, std::size_t)> write;
  std::stop_token stop;
  // libcurl reports an abort by a callback only as a general code, so the callback leaves its
  // reason here. transfer() compares two of these texts literally, so a change to either must be
  // made in both places.
  std::string failure;

  // Called before each chunk and once more after a successful transfer, so that an empty body is
  // reported too; the flag lets only the first call through.
  void start() {
    if (started) return;
    started = true;
    if (progress == nullptr || !progress->started) return;
    // libcurl gives -1 when the length is unknown, which becomes an empty optional.
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    progress->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
  }
};

int stop_if_asked(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& receiver = *static_cast<Receiver*>(user);
  if (!receiver.stop.stop_requested()) return 0;
  receiver.failure = "the download was cancelled";
  // Any value but 0 makes libcurl abort the transfer. It calls this also while no data arrives, so
  // a stop does not wait for the next chunk.
  return 1;
}

std::size_t receive(char* data, std::size_t size, std::size_t count, void* user) {
  auto& receiver = *static_cast<Receiver*>(user);
  const std::size_t bytes = size * count;
  receiver.start();
  // Checked before writing, so nothing past the limit reaches the target. With a limit of 10 and 6
  // bytes received, a chunk of 4 passes and one of 5 fails.
  if (receiver.received + bytes > receiver.limit) {
    receiver.failure = "too large";
    return CURL_WRITEFUNC_ERROR;
  }
  if (!receiver.write(data, bytes)) return CURL_WRITEFUNC_ERROR;
  receiver.received += bytes;
  if (receiver.progress != nullptr && receiver.progress->chunk) receiver.progress->chunk(bytes);
  return bytes;
}

// Whole mebibytes are shortened, the rest stays exact: 209715200 gives "200 MiB", 1500000 gives
// "1500000 bytes".
std::string size_text(std::uint64_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// The handle keeps the addresses of `receiver` and `error_buffer`, so both must outlive it; the
// strings set here are copied by libcurl.
Easy configured(const HttpsOptions& options, const std::string& url, Receiver& receiver, char* error_buffer) {
  Easy easy(curl_easy_init());
  if (!easy) return easy;
  CURL* handle = easy.get();
  receiver.easy = handle;
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (options.trusted_certificates) {
    curl_easy_setopt(handle, CURLOPT_CAINFO, options.trusted_certificates->c_str());
    // Without this, libcurl could also accept certificates from its default directory.
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
  }
  // Keeps libcurl from using signals for time-outs, which would affect the whole process when
  // other threads run.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  // Refuses a body whose announced length is over the limit before it is received; receive()
  // covers a length that is not announced.
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(receiver.limit));
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  // An HTTP status of 400 or more becomes an error, so that an error page is not taken for the
  // content.
  curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, receive);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &receiver);
  // Progress calls are off by default, and without them stop_if_asked() would not run.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, stop_if_asked);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &receiver);
  return easy;
}

std::expected<void, std::string> transfer(const HttpsOptions& options, const std::string& url, Receiver& receiver,
                                          std::string_view what) {
  if (!curl_ready()) return std::unexpected(std::string("the download library cannot start"));
  char error_buffer[CURL_ERROR_SIZE] = {};
  const Easy easy = configured(options, url, receiver, error_buffer);
  if (!easy) return std::unexpected(std::string("the download library cannot start"));
  const CURLcode code = curl_easy_perform(easy.get());
  const auto failed = [&](std::string why) { return std::unexpected("cannot download the " + std::string(what) + ": " + why); };
  // The receiver's reasons are looked at before `code`, which would only say that a callback
  // aborted.
  if (code == CURLE_FILESIZE_EXCEEDED || receiver.failure == "too large") {
    return failed("it is larger than " + size_text(receiver.limit));
  }
  if (receiver.failure == "the download was cancelled") return std::unexpected(receiver.failure);
  if (!receiver.failure.empty()) return failed(receiver.failure);
  if (code != CURLE_OK) return failed(error_buffer[0] != '\0' ? std::string(error_buffer) : curl_easy_strerror(code));
  receiver.start();
  return {};
}

}  // namespace

std::expected<std::string, std::string> fetch_text(const HttpsOptions& options, const std::string& url,
                                                   std::uint64_t limit, std::string_view what,
                                                   std::stop_token stop) {
  std::string body;
  Receiver receiver;
  receiver.limit = limit;
  receiver.stop = std::move(stop);
  receiver.write = [&body](const char* data, std::size_t size) {
    body.append(data, size);
    return true;
  };
  auto done = transfer(options, url, receiver, what);
  if (!done) return std::unexpected(std::move(done.error()));
  return body;
}

std::expected<void, std::string> download_to_file(const HttpsOptions& options, const std::string& url,
                                                  const std::filesystem::path& target, std::uint64_t limit,
                                                  std::string_view what, const DownloadProgress& progress) {
  // Readable and writable by the owner only. When the transfer fails later, the part already
  // written stays in `target`.
  FileDescriptor file(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!file.valid()) return std::unexpected(last_os_error_text());
  Receiver receiver;
  receiver.limit = limit;
  receiver.progress = &progress;
  receiver.stop = progress.stop;
  receiver.write = [&](const char* data, std::size_t size) {
    if (write_all(file.get(), std::string_view(data, size))) return true;
    // Taken at once, before another call can change errno.
    receiver.failure = last_os_error_text();
    return false;
  };
  auto done = transfer(options, url, receiver, what);
  if (!done) return std::unexpected(std::move(done.error()));
  // Closed explicitly, because a write error may show only on closing and the destructor could not
  // return it.
  if (!file.close()) return std::unexpected(last_os_error_text());
  return {};
}

}  // namespace tonwick
