/*
 * Plays the application's side of the bridge folder for tests. Both public constructors reduce
 * their answers to one function that gives the response text for a tool call, and hand it to the
 * private constructor. That one runs a first pass itself, then starts a thread that repeats
 * serve_once with a pause of about 5 ms until the destructor stops and joins it. The list of
 * requests is shared between that thread and the test, so it is touched under mutex_.
 */
#include "mcp/fake_application.h"

#include "transport/bridge_protocol.h"
#include "util/atomic_file.h"
#include "util/clock.h"
#include "util/json_reader.h"
#include "util/json_writer.h"
#include "util/stop_wait.h"

#include <utility>

namespace tonwick::mcp::testing {

FakeApplication::FakeApplication(std::filesystem::path data_dir, Answer answer, std::string token)
    : FakeApplication(std::move(data_dir), std::move(token), [answer = std::move(answer)](const std::string& name,
                                                                                         const Json& arguments) {
        return to_compact_json(bridge_response_json(answer(name, arguments)));
      }) {}

FakeApplication::FakeApplication(std::filesystem::path data_dir, ResponseText response, std::string token)
    : FakeApplication(std::move(data_dir), std::move(token),
                      [text = std::move(response.text)](const std::string&, const Json&) { return text; }) {}

FakeApplication::FakeApplication(std::filesystem::path data_dir, std::string token, Respond respond)
    : folder_(bridge_dir(data_dir)), respond_(std::move(respond)), token_(std::move(token)) {
  std::filesystem::create_directories(folder_);
  serve_once();  // the status is there before the server looks
  thread_ = std::jthread([this](std::stop_token stop) {
    do serve_once();
    while (!wait_unless_stopped(stop, std::chrono::milliseconds(5)));
  });
}

FakeApplication::~FakeApplication() {
  thread_.request_stop();
  thread_.join();
}

std::vector<FakeApplication::Request> FakeApplication::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeApplication::serve_once() {
  const BridgeStatus status{.enabled = true, .token = token_, .updated_at = now_ms()};
  (void)write_file_atomic(folder_ / kStatusFileName, to_compact_json(bridge_status_json(status)));
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
    const std::string name = entry.path().filename().string();
    if (!is_request_file_name(name)) continue;
    const auto text = read_file(entry.path());
    const auto request = text ? parse_json(*text) : std::unexpected(std::string("unreadable"));
    // A request that cannot be read or parsed stays in the folder, so the next pass tries it
    // again.
    if (!request) continue;
    const std::string tool(string_member(*request, "name").value_or(""));
    const Json arguments = member_or_null(*request, "arguments");
    {
      // Recorded before the response is written, so a test that has seen an answer also finds its
      // request in requests(). The lock is released before respond_ runs.
      std::lock_guard lock(mutex_);
      requests_.push_back(Request{tool, arguments});
    }
    (void)write_file_atomic(folder_ / response_file_name_for(name), respond_(tool, arguments));
    // Removed once the response is written; a request left behind would be answered and recorded
    // again on the next pass.
    std::filesystem::remove(entry.path(), error);
  }
}

}  // namespace tonwick::mcp::testing
