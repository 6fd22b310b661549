#pragma once

// A loopback HTTPS server for the updater's tests: one connection at a time on
// 127.0.0.1, its certificate given by the test (made at test time), every
// answer scripted by the test's handler, including answers that end early.

#include "util/file_descriptor.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace tonwick {

struct TestAnswer {
  int status = 200;
  std::map<std::string, std::string> headers{};
  std::string body{};
  std::optional<std::filesystem::path> body_file{};  // sent instead of `body`, read as it goes
  bool announce_length = true;                     // false: no Content-Length, the end of the connection ends it
  std::optional<std::size_t> drop_after{};           // the connection is cut after this many bytes of the body
};

using TestHandler = std::function<TestAnswer(const std::string& path)>;

class HttpsTestServer {
 public:
  HttpsTestServer(const std::filesystem::path& certificate, const std::filesystem::path& key, TestHandler handler);
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  // "https://127.0.0.1:<port>"
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  void serve(std::stop_token stop);

  struct Tls;
  std::unique_ptr<Tls> tls_;
  FileDescriptor listener_;
  FileDescriptor wake_;
  std::uint16_t port_ = 0;
  TestHandler handler_;
  std::jthread thread_;
};

// A self-signed certificate for 127.0.0.1 and its key, made with the openssl program.
struct TestCertificate {
  std::filesystem::path certificate{};
  std::filesystem::path key{};
};
TestCertificate make_test_certificate(const std::filesystem::path& folder, const std::string& name = "server");

}  // namespace tonwick
