#pragma once

// A small HTTP/1.1 server on 127.0.0.1 only (so only this machine's programs
// reach it): one request per connection, served by a fixed set of worker
// threads; a connection that stalls is dropped after a while. The handler runs
// on a worker thread and may wait, until its stop token is signalled.

#include "test_host/http_message.h"
#include "util/file_descriptor.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace tonwick {

using HttpHandler = std::function<HttpResponse(const HttpRequest& request, std::stop_token stop)>;

class HttpServer {
 public:
  // Listens on 127.0.0.1:`port` (0: a free port the system picks); serves nothing before serve().
  static std::expected<std::unique_ptr<HttpServer>, std::string> listen(std::uint16_t port);
  // Starts answering the connections with `handler`; once only.
  void serve(HttpHandler handler);
  // Stops accepting, signals the handlers' stop tokens and joins every thread.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  HttpServer(FileDescriptor listener, std::uint16_t port);
  void accept_connections(std::stop_token stop);
  void serve_connections(std::stop_token stop);
  void serve(int connection, std::stop_token stop);

  FileDescriptor listener_;
  FileDescriptor wake_;
  std::uint16_t port_;
  HttpHandler handler_;
  std::mutex mutex_;
  std::condition_variable_any queued_;
  std::deque<FileDescriptor> connections_;
  std::vector<std::jthread> workers_;
  std::jthread acceptor_;
};

}  // namespace tonwick
