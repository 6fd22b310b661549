#pragma once

#include "test_support/shell_context_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tonwick {

// The command table as a page reaches it through the shell.
class CommandTest : public ShellContextTest {
 protected:
  explicit CommandTest(BlockingPoolOptions job_options = {}) : ShellContextTest({.shell = {}, .jobs = job_options}) {}

  // A page's call, answered through the shell's main thread.
  std::optional<CommandReply> call(std::string command, Json args = Json::object(), std::string label = "main") {
    return shell.call(CommandCall{std::move(command), std::move(args), std::move(label)});
  }

  // The same from another thread, for calls that stay open while the test goes on.
  std::future<std::optional<CommandReply>> call_async(std::string command, Json args = Json::object(),
                                                      std::string label = "main") {
    return std::async(std::launch::async, [this, command = std::move(command), args = std::move(args),
                                           label = std::move(label)]() mutable {
      return call(std::move(command), std::move(args), std::move(label));
    });
  }

  // The answer as JSON; fails the test on an error answer.
  Json answer_json(const std::optional<CommandReply>& reply) {
    if (!reply) {
      ADD_FAILURE() << "not handled";
      return nullptr;
    }
    if (!*reply) {
      ADD_FAILURE() << "error: " << reply->error();
      return nullptr;
    }
    return Json::parse((*reply)->text());
  }

  void show_main() { ASSERT_TRUE(shell.show("main").has_value()); }

  // The error text of an answer; fails the test on a success or an unhandled call.
  static std::string error_of(const std::optional<CommandReply>& reply) {
    if (!reply || reply->has_value()) {
      ADD_FAILURE() << "expected an error answer";
      return {};
    }
    return reply->error();
  }

  // A take in the library with `wav` as its audio file.
  void add_take(const std::string& id, const std::string& wav, bool deleted = false) {
    auto studio = state->studio.lock();
    ASSERT_TRUE(studio.has_value());
    (*studio)->store.db.recordings.push_back(Json{{"id", id},
                                                  {"title", id},
                                                  {"duration_ms", 100},
                                                  {"waveform", Json::array()},
                                                  {"session_id", nullptr},
                                                  {"deleted_at", deleted ? Json(1) : Json(nullptr)}});
    std::ofstream(data_folder.path() / "audio" / (id + ".wav"), std::ios::binary) << wav;
  }

};

}  // namespace tonwick
