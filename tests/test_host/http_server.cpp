/*
 * Accepts loopback connections on one thread and answers them on a fixed pool of workers. listen()
 * binds the socket, serve() starts the threads, and the acceptor passes connections to the workers
 * through connections_, guarded by mutex_ and announced by queued_. A worker reads one request,
 * calls the handler or answers the refusal, and closes the connection. Stopping uses two signals:
 * stop tokens reach the queue wait and the handlers, while the wake_ eventfd reaches threads
 * blocked in poll.
 */
#include "test_host/http_server.h"

#include "util/os_error.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>

namespace tonwick {
namespace {

constexpr std::size_t kWorkers = 12;
constexpr std::size_t kMaxQueuedConnections = 64;
// How long a connection may stay silent while its request is read.
constexpr int kReadIdleMs = 10000;

enum class Readiness { readable, stopped, timed_out };

// The wake descriptor is written once and not read back, so it stays readable and stops every
// thread that polls it, now or later. It is checked first, so stopping wins over waiting data. A
// hang-up on `fd` counts as readable, and the recv that follows reports it.
Readiness wait_readable(int fd, int wake, int timeout_ms) {
  std::array<pollfd, 2> watched{{{fd, POLLIN, 0}, {wake, POLLIN, 0}}};
  while (true) {
    const int ready = ::poll(watched.data(), watched.size(), timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return Readiness::timed_out;
    if (ready < 0 || watched[1].revents != 0) return Readiness::stopped;
    return Readiness::readable;
  }
}

// Reads more bytes of the request into `buffer`; false when the peer is gone, silent or we stop.
bool read_more(int connection, int wake, std::string& buffer) {
  // The idle limit starts afresh with each read; it does not bound the whole request.
  if (wait_readable(connection, wake, kReadIdleMs) != Readiness::readable) return false;
  std::array<char, 16384> chunk{};
  ssize_t got = 0;
  do {
    got = ::recv(connection, chunk.data(), chunk.size(), 0);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return false;
  buffer.append(chunk.data(), static_cast<std::size_t>(got));
  return true;
}

HttpResponse refusal_response(const HttpRefusal& refusal) { return text_response(refusal.status, refusal.reason); }

// The request on `connection`; nullopt when the connection ended before one was complete.
std::optional<std::expected<HttpRequest, HttpRefusal>> read_request(int connection, int wake) {
  std::string buffer;
  std::size_t head_end = std::string::npos;
  // Searches the whole buffer again after each read, so a blank line split between two reads is
  // still found.
  while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (buffer.size() > kMaxRequestHeadBytes) return std::unexpected(HttpRefusal{431, "request head too large"});
    if (!read_more(connection, wake, buffer)) return std::nullopt;
  }
  auto request = parse_request_head(std::string_view(buffer).substr(0, head_end));
  if (!request) return request;
  const std::size_t body_start = head_end + 4;
  // The blank line was found, so buffer.size() is at least body_start and the subtraction cannot
  // wrap. The head's read may already have brought part or all of the body.
  while (buffer.size() - body_start < request->content_length) {
    if (!read_more(connection, wake, buffer)) return std::nullopt;
  }
  request->body = buffer.substr(body_start, request->content_length);
  return request;
}

}  // namespace

std::expected<std::unique_ptr<HttpServer>, std::string> HttpServer::listen(std::uint16_t port) {
  FileDescriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.valid()) return std::unexpected("socket: " + last_os_error_text());
  const int reuse = 1;
  (void)::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return std::unexpected("bind 127.0.0.1:" + std::to_string(port) + ": " + last_os_error_text());
  }
  if (::listen(listener.get(), SOMAXCONN) != 0) return std::unexpected("listen: " + last_os_error_text());
  // With port 0 the system chooses the port at bind, so the real one has to be read back.
  socklen_t size = sizeof(address);
  if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return std::unexpected("getsockname: " + last_os_error_text());
  }
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(listener), ntohs(address.sin_port)));
}

HttpServer::HttpServer(FileDescriptor listener, std::uint16_t port)
    : listener_(std::move(listener)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), port_(port) {}

void HttpServer::serve(HttpHandler handler) {
  if (acceptor_.joinable()) return;
  // Set before any thread starts, so the workers read it without a lock. Up to kWorkers calls may
  // run in it at once, so the handler must allow that.
  handler_ = std::move(handler);
  for (std::size_t i = 0; i < kWorkers; ++i) {
    workers_.emplace_back([this](std::stop_token stop) { serve_connections(stop); });
  }
  acceptor_ = std::jthread([this](std::stop_token stop) { accept_connections(stop); });
}

HttpServer::~HttpServer() {
  // Stop is requested before the wake-up, so a woken thread already finds its token set. The
  // acceptor is joined before the workers, so nothing is queued after they have gone.
  acceptor_.request_stop();
  for (auto& worker : workers_) worker.request_stop();
  const std::uint64_t one = 1;
  (void)!::write(wake_.get(), &one, sizeof(one));
  if (acceptor_.joinable()) acceptor_.join();
  workers_.clear();  // joins
}

void HttpServer::accept_connections(std::stop_token stop) {
  while (!stop.stop_requested()) {
    if (wait_readable(listener_.get(), wake_.get(), -1) != Readiness::readable) return;
    FileDescriptor connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.valid()) continue;
    std::lock_guard lock(mutex_);
    if (connections_.size() >= kMaxQueuedConnections) continue;  // closes it
    connections_.push_back(std::move(connection));
    queued_.notify_one();
  }
}

void HttpServer::serve_connections(std::stop_token stop) {
  while (true) {
    std::unique_lock lock(mutex_);
    // On a stop this still returns true while connections are queued. Workers then take them one
    // by one, and once wake_ is written each is dropped unanswered by read_request.
    if (!queued_.wait(lock, stop, [this] { return !connections_.empty(); })) return;
    FileDescriptor connection = std::move(connections_.front());
    connections_.pop_front();
    // Unlocked before serving; otherwise a waiting handler would block the acceptor and the other
    // workers.
    lock.unlock();
    serve(connection.get(), stop);
  }
}

void HttpServer::serve(int connection, std::stop_token stop) {
  auto request = read_request(connection, wake_.get());
  if (!request) return;
  const HttpResponse response = *request ? handler_(**request, stop) : refusal_response(request->error());
  (void)write_all(connection, serialize_response(response));
  ::shutdown(connection, SHUT_WR);
}

}  // namespace tonwick
