#pragma once

#include "util/one_shot.h"

#include <chrono>
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace tonwick {

// What a worker thread of the engine reports once it has tried to start its
// stream: success or the error text of the failure.
using StartReport = std::expected<void, std::string>;
using StartSender = OneShot<StartReport>::Sender;

// Starts `body(stop_token, job)` on a new thread kept in `worker` and waits up
// to `timeout` for the report that `job` carries the sender of. A missing
// report, or a thread that cannot be made, fails under `code`.
template <typename Job>
StartReport start_worker(std::jthread& worker, void (*body)(std::stop_token, Job), Job job,
                         OneShot<StartReport>::Receiver started, std::chrono::nanoseconds timeout,
                         std::string_view code) {
  const auto failed = [&](std::string_view detail) {
    return std::unexpected(std::string(code).append(": ").append(detail));
  };
  try {
    worker = std::jthread(body, std::move(job));
  } catch (const std::system_error& error) {
    return failed(error.what());
  }
  auto report = started.wait_for(timeout);
  if (!report) return failed(receive_error_text(report.error()));
  return *report;
}

}  // namespace tonwick
