#pragma once

#include "shell/bridge_service.h"
#include "transport/bridge_protocol.h"
#include "util/atomic_file.h"
#include "util/json_reader.h"

#include "test_support/eventually.h"
#include "test_support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace tonwick {

// The wall clock's time in the bridge tests, in milliseconds since the epoch.
inline constexpr std::int64_t kNow = 1'700'000'000'000;

// A wall clock that reads what the test sets; safe to read from other threads.
class SetWallClock final : public WallClock {
 public:
  explicit SetWallClock(std::int64_t now) : now_(now) {}
  std::int64_t now_ms() const override { return now_.load(); }
  void set(std::int64_t now) { now_.store(now); }

 private:
  std::atomic<std::int64_t> now_;
};

// A monotonic clock that moves only when the test says so, and counts how often it was read.
class SteppedClock final : public MonotonicClock {
 public:
  TimePoint now() const override {
    reads_.fetch_add(1);
    return TimePoint(std::chrono::nanoseconds(now_.load()));
  }
  void advance(std::chrono::nanoseconds step) { now_.fetch_add(step.count()); }
  int reads() const { return reads_.load(); }

 private:
  std::atomic<std::int64_t> now_{std::chrono::nanoseconds(std::chrono::hours(1)).count()};
  mutable std::atomic<int> reads_{0};
};

// A studio stand-in that records the tool calls of the bridge and answers as told.
struct FakeBridgeStudio final : BridgeStudio {
  std::expected<void, std::string> tick() override {
    ++ticks;
    return tick_result;
  }
  bool mcp_enabled() const override { return enabled; }
  std::expected<Json, std::string> handle_tool(std::string_view name, const Json& arguments) override {
    calls.emplace_back(std::string(name), arguments);
    if (answer) return answer(name, arguments);
    return Json{{"tool", name}};
  }

  bool enabled = true;
  int ticks = 0;
  std::expected<void, std::string> tick_result;
  std::vector<std::pair<std::string, Json>> calls;
  std::function<std::expected<Json, std::string>(std::string_view, const Json&)> answer;
};

// A data folder whose bridge folder the test fills by hand.
class BridgeFolderTest : public ::testing::Test {
 protected:
  const std::filesystem::path& data() const { return data_.path(); }
  std::filesystem::path bridge() const { return bridge_dir(data()); }

  void write_bytes(std::string_view name, std::string_view bytes) {
    std::filesystem::create_directories(bridge());
    ASSERT_TRUE(write_file_atomic(bridge() / name, bytes));
  }
  void write_json(std::string_view name, const Json& value) { write_bytes(name, value.dump()); }

  // The names in the bridge folder, temporary files left out.
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(bridge())) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with(".") || name.ends_with(".json")) names.insert(name);
    }
    return names;
  }

  std::optional<Json> read_json(std::string_view name) const {
    auto bytes = read_file(bridge() / name);
    if (!bytes) return std::nullopt;
    auto parsed = parse_json(*bytes);
    if (!parsed) return std::nullopt;
    return *parsed;
  }

  // The name of the one request file once it is there.
  std::string wait_for_request() const {
    std::string found;
    const bool seen = eventually([&] {
      for (const auto& name : entries()) {
        if (is_request_file_name(name)) found = name;
      }
      return !found.empty();
    });
    EXPECT_TRUE(seen) << "no request file appeared";
    return found;
  }

 private:
  TempFolder data_;
};

}  // namespace tonwick
