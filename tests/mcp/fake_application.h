#pragma once

#include "util/json.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tonwick::mcp::testing {

// A scripted stand-in for the desktop program on the far side of the bridge
// folder: it keeps "status.json" fresh and answers every request file with
// what `answer` says for the tool, so the server's side runs against real
// files with answers the test chooses.
class FakeApplication {
 public:
  using Answer = std::function<std::expected<Json, std::string>(const std::string& name, const Json& arguments)>;

  // The whole text of every answer file, written as it stands: for answers
  // too large to build again for each request on a slow machine.
  struct ResponseText {
    std::string text;
  };

  struct Request {
    std::string name;
    Json arguments;
  };

  // `token` is the instance's: another one stands for a restarted application.
  FakeApplication(std::filesystem::path data_dir, Answer answer, std::string token = "fake");
  FakeApplication(std::filesystem::path data_dir, ResponseText response, std::string token = "fake");
  ~FakeApplication();
  FakeApplication(const FakeApplication&) = delete;
  FakeApplication& operator=(const FakeApplication&) = delete;

  // Every request answered so far, in order.
  std::vector<Request> requests();

 private:
  // The text of the answer file for one request.
  using Respond = std::function<std::string(const std::string& name, const Json& arguments)>;

  FakeApplication(std::filesystem::path data_dir, std::string token, Respond respond);
  void serve_once();

  std::filesystem::path folder_;
  Respond respond_;
  std::string token_;
  std::mutex mutex_;
  std::vector<Request> requests_;
  std::jthread thread_;
};

}  // namespace tonwick::mcp::testing
