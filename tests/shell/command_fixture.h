#pragma once

// The command table wired to a recording desktop shell, as the program wires
// it: the real studio on a fresh data folder with scripted engines, a fake
// device layer for the monitors, fake dialogs and the three pools.

#include "platform/audio/fake_host.h"
#include "platform/dialogs/fake_dialogs.h"
#include "platform/opener/fake_opener.h"
#include "platform/shell/fake_desktop_shell.h"
#include "shell/blocking_pool.h"
#include "shell/command_table.h"
#include "test_support/fake_backend.h"
#include "test_support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tonwick {

class CommandTest : public ::testing::Test {
 protected:
  explicit CommandTest(BlockingPoolOptions job_options = {}) : jobs(job_options) {
    auto studio = open_studio(
        data_folder.path(),
        [this, made = 0]() mutable {
          return std::make_unique<FakeBackend>(made++ == 0 ? recorder_script : background_script);
        },
        {dialogs, opener});
    if (!studio) throw std::runtime_error(studio.error());
    state = std::make_unique<AppState>(std::move(*studio), audio_host);
    context.emplace(ShellContext{.state = *state,
                                 .shell = shell,
                                 .dialogs = dialogs,
                                 .audio_host = audio_host,
                                 .documents_folder = [this] { return documents; },
                                 .studio_lane = studio_lane,
                                 .tasks = tasks,
                                 .jobs = jobs});
    ShellHandlers handlers;
    handlers.command = [this](CommandCall call, CommandReplyFn reply) {
      return invoke_command(*context, std::move(call), std::move(reply));
    };
    shell.set_handlers(std::move(handlers));
  }

  ~CommandTest() override { shell.set_handlers({}); }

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
    return Json::parse(**reply);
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

  // Fails inside the lock, as a holder that threw half-way through a change.
  template <typename T>
  static void poison(PoisonableMutex<T>& lock) {
    try {
      auto held = lock.lock();
      throw std::runtime_error("failed inside");
    } catch (const std::runtime_error&) {
    }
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

  TempFolder data_folder;
  std::optional<std::filesystem::path> documents;
  std::shared_ptr<FakeBackendScript> recorder_script = std::make_shared<FakeBackendScript>();
  std::shared_ptr<FakeBackendScript> background_script = std::make_shared<FakeBackendScript>();
  FakeDialogs dialogs;
  FakeOpener opener;
  std::shared_ptr<FakeAudioHost> audio_host = std::make_shared<FakeAudioHost>();
  std::unique_ptr<AppState> state;
  FakeDesktopShell shell;
  // Declared after what their work uses, so they end (joining their threads) first.
  BlockingPool studio_lane{BlockingPoolOptions{.max_threads = 1}};
  BlockingPool tasks;
  BlockingPool jobs;
  std::optional<ShellContext> context;
};

}  // namespace tonwick
