#pragma once

// The application's side of the file bridge to twk-mcp: it prepares the bridge
// folder once per start, then a pass every 50 ms keeps "status.json" current and
// answers the request files there through the studio's tool handler.

#include "transport/bridge_protocol.h"
#include "util/clock.h"
#include "util/folder_handle.h"
#include "util/json.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace tonwick {

struct Studio;

inline constexpr std::chrono::milliseconds kBridgePassInterval{50};
inline constexpr std::size_t kMaxRequestsPerPass = 128;
// Answers are read within kAnswerTimeout of their request, which came before them;
// an answer file (or a temporary file of a request or answer) this old is read by nobody.
inline constexpr std::int64_t kUnreadFileLifetimeMs = 30'000;
static_assert(kUnreadFileLifetimeMs > std::chrono::milliseconds(kAnswerTimeout).count());
// An unchanged "status.json" is written again once its "updated_at" is this old, so
// that twk-mcp, which trusts it for kStatusFreshMs, still finds it fresh when the
// refreshing pass comes up to two seconds late.
inline constexpr std::int64_t kStatusRefreshMs = 1000;
static_assert(kStatusFreshMs - kStatusRefreshMs >= 2000);

// The bridge folder this instance serves and its token; fixed for the life of the
// process. The folder is opened once, by init_bridge, and every file in it is
// reached through that handle: a rename of the data folder or of "MCPBridge", or
// a link put in their place, while the program runs does not move where the
// status (with its token) and the answers are written.
struct BridgeHost {
  FolderHandle folder;
  std::string token;
};

// Creates the bridge folder with its missing parents (owner-only) or makes the one
// there owner-only, opens it, deletes the request and answer files (and the
// requests left unanswered) that earlier runs left there, and makes a new token.
// An error text when the folder belongs to another user, or the system's when it
// cannot be created, opened or listed.
std::expected<BridgeHost, std::string> init_bridge(const std::filesystem::path& data_dir);

// The studio as a bridge pass uses it. Every call happens under the application lock.
class BridgeStudio {
 public:
  virtual ~BridgeStudio() = default;
  // The studio's timed step.
  virtual std::expected<void, std::string> tick() = 0;
  // The library's MCP access switch as held in memory.
  virtual bool mcp_enabled() const = 0;
  // One tool call of MCP origin.
  virtual std::expected<Json, std::string> handle_tool(std::string_view name, const Json& arguments) = 0;
};

// The practice studio behind the bridge: studio_tick, the library's switch and handle_tool with local false.
class StudioBridge final : public BridgeStudio {
 public:
  explicit StudioBridge(Studio& studio) : studio_(studio) {}
  std::expected<void, std::string> tick() override;
  bool mcp_enabled() const override;
  std::expected<Json, std::string> handle_tool(std::string_view name, const Json& arguments) override;

 private:
  Studio& studio_;
};

struct BridgePassOptions {
  const WallClock* clock = &system_wall_clock();
  // Shows the window "main" and gives it the focus, after launch_app, prepare_recording,
  // start_practice or resume_session succeeded. Must not wait for the window. May be empty.
  std::function<void()> show_main_window;
};

// The bridge thread's passes over the folder of one host. It remembers what it last
// wrote to "status.json", so that an idle pass writes nothing.
class BridgeService {
 public:
  explicit BridgeService(BridgeHost host);

  // One pass: the studio's timed step, "status.json" when due, then the folder:
  // at most 128 request files, each answered and deleted. When a tool has run but
  // its answer cannot be written (a full disk), the request file becomes
  // "<id>.unanswered.json" with the reason in it, so that twk-mcp tells its
  // client that the call may have been carried out, and one line says so on
  // standard error. Other entries do not
  // count: entries named as requests or unanswered marks that are no regular
  // files are removed (a folder only when it is empty), answers, marks and
  // temporary files that have lain there kUnreadFileLifetimeMs are removed,
  // everything else is left alone. The caller holds the application lock for
  // the whole pass.
  //
  // "status.json" is due when nothing has been written yet, when "enabled" or
  // "token" differ from what was written, when the written "updated_at" is
  // kStatusRefreshMs old, or when it lies ahead of the clock (set back). A write
  // that fails is tried again in the next pass.
  void serve_pass(BridgeStudio& studio, const BridgePassOptions& options = {});

 private:
  bool status_due() const;
  void publish_status();

  BridgeHost host_;
  BridgeStatus current_status_;
  std::optional<BridgeStatus> written_status_;
};

// The bridge thread's body: waits 50 ms before every call of `pass` (which takes
// the application lock and serves one pass) until `stop` is requested or `pass`
// answers false because the application lock is poisoned. A pass that throws
// ends it too, with one line on standard error: the application lock it held
// is poisoned by then, as for any holder that failed, and the rest of the
// program (its commands, a take being recorded) goes on without the bridge.
void mcp_bridge_loop(std::stop_token stop, const std::function<bool()>& pass);

}  // namespace tonwick
