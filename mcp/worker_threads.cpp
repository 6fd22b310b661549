/*
 * Runs each piece of work on its own thread and turns anything it throws into a line on standard
 * error. Every start first joins the threads whose flag says they are done; join_all then waits
 * for whatever is left. The list of workers is shared under one mutex, which is released before a
 * join.
 */
#include "mcp/worker_threads.h"

#include "util/run_and_catch.h"

#include <cstdio>
#include <system_error>
#include <utility>

namespace tonwick::mcp {
namespace {

void log_failure(const std::string& reason) {
  const std::string line = "[mcp] a worker failed: " + reason + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace

std::expected<Json, std::string> answer_or_internal_error(
    const std::function<std::expected<Json, std::string>()>& work) {
  std::expected<Json, std::string> answer;
  if (const auto failure = run_and_catch([&] { answer = work(); })) {
    log_failure(*failure);
    return std::unexpected(std::string(kInternalError));
  }
  return answer;
}

std::expected<void, std::string> WorkerThreads::start(std::function<void()> work) {
  join_finished();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  try {
    // The flag is shared with the thread and set last, so a join after it is set waits only for
    // the thread to exit.
    std::thread thread([work = std::move(work), finished] {
      if (const auto failure = run_and_catch(work)) log_failure(*failure);
      finished->store(true);
    });
    std::lock_guard lock(mutex_);
    workers_.push_back(Worker{std::move(thread), std::move(finished)});
  } catch (const std::system_error& error) {
    return std::unexpected(std::string(error.what()));
  }
  return {};
}

void WorkerThreads::join_finished() {
  std::list<Worker> done;
  {
    std::lock_guard lock(mutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      // The next position is taken first, because splice moves the node, and `it` with it, into
      // `done`.
      const auto next = std::next(it);
      if (it->finished->load()) done.splice(done.end(), workers_, it);
      it = next;
    }
  }
  for (auto& worker : done) worker.thread.join();
}

void WorkerThreads::join_all() {
  std::list<Worker> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(workers_);
  }
  for (auto& worker : all) worker.thread.join();
}

}  // namespace tonwick::mcp
