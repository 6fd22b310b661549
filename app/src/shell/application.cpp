/*
 * Brings the program up, runs the bridge thread beside it and hands out the desktop shell's
 * handlers. setup() goes from studio to state, theme, window and bridge folder, and an error
 * returned by one of these steps ends it before the thread exists. The bridge thread and the
 * commands share one AppState, whose application lock orders access to the studio.
 */
#include "shell/application.h"

#include "shell/command_table.h"
#include "shell/window_events.h"
#include "shell/window_theme_apply.h"
#include "util/thread_name.h"

#include <algorithm>
#include <utility>

namespace tonwick {
namespace {

constexpr std::string_view kMainWindow = "main";

// Shows "main" and then gives it the focus, ignoring the failures of both.
void show_and_focus_main(DesktopShell& shell) {
  (void)shell.show(kMainWindow);
  (void)shell.set_focus(kMainWindow);
}

// The stored theme on "main" before it is first shown; nothing when "main" does not exist.
std::expected<void, std::string> apply_stored_theme_to_main(DesktopShell& shell, ApplicationLock& application_lock) {
  if (!shell.window_exists(kMainWindow)) return {};
  auto theme = stored_theme(application_lock);
  if (!theme) return std::unexpected(theme.error());
  apply_window_theme(shell, kMainWindow, *theme);
  return {};
}

}  // namespace

bool has_mcp_launch_argument(const std::vector<std::string>& arguments) {
  return std::ranges::find(arguments, kMcpLaunchArgument) != arguments.end();
}

std::vector<std::string> arguments_for_restart(std::vector<std::string> arguments, bool window_shown) {
  if (window_shown) std::erase(arguments, std::string(kMcpLaunchArgument));
  return arguments;
}

void single_instance_callback(DesktopShell& shell, const std::vector<std::string>& arguments) {
  if (has_mcp_launch_argument(arguments)) return;
  if (shell.window_exists(kMainWindow)) show_and_focus_main(shell);
}

std::expected<std::unique_ptr<Application>, std::string> Application::setup(
    ApplicationServices services, const std::filesystem::path& data_folder,
    const std::vector<std::string>& arguments) {
  auto studio = open_studio(data_folder, services.make_backend, {services.opener},
                            *services.clock);
  if (!studio) return std::unexpected(studio.error());
  // The studio is still a local here, so the hook needs no lock.
  if (services.adjust_studio) services.adjust_studio(*studio);
  auto state = std::make_unique<AppState>(std::move(*studio), services.audio_host, *services.clock);

  DesktopShell& shell = services.shell;
  if (auto themed = apply_stored_theme_to_main(shell, state->studio); !themed) {
    return std::unexpected(themed.error());
  }
  // A failed show does not end start-up, unlike a theme that cannot be read because the lock is
  // poisoned.
  if (!has_mcp_launch_argument(arguments) && shell.window_exists(kMainWindow)) (void)shell.show(kMainWindow);

  auto bridge = init_bridge(data_folder);
  if (!bridge) return std::unexpected(bridge.error());

  // The constructor is private, which rules out std::make_unique; the thread starts only
  // afterwards, when the members it uses are built.
  std::unique_ptr<Application> application(new Application(services, std::move(state), std::move(*bridge)));
  application->start_bridge_thread();
  return application;
}

// Binding references to the pools before they are built is allowed as long as nothing uses them
// yet. The studio lane has one thread, so its jobs run one at a time.
Application::Application(ApplicationServices& services, std::unique_ptr<AppState> state, BridgeHost bridge)
    : shell_(services.shell),
      state_(std::move(state)),
      bridge_(std::move(bridge)),
      context_{.state = *state_,
               .shell = services.shell,
               .dialogs = services.dialogs,
               .audio_host = services.audio_host,
               .documents_folder = std::move(services.documents_folder),
               .studio_lane = studio_lane_,
               .tasks = tasks_,
               .jobs = jobs_},
      studio_lane_(BlockingPoolOptions{.max_threads = 1}) {}

Application::~Application() {
  // The thread is joined here, while the members it uses are still whole; the stop is asked for
  // first, as the join waits for the loop to end.
  bridge_thread_.request_stop();
  if (bridge_thread_.joinable()) bridge_thread_.join();
}

void Application::start_bridge_thread() {
  // Set before the thread starts; set afterwards, it could overwrite the false of a thread that
  // had already ended.
  bridge_serving_.store(true);
  bridge_thread_ = std::jthread([this](std::stop_token stop) {
    name_this_thread("mcp-bridge");
    // The window operations are posted to the shell's main thread; the pass,
    // which holds the application lock, does not wait for them.
    const BridgePassOptions options{.show_main_window = [this] {
      (void)shell_.post_to_main([&shell = shell_] { show_and_focus_main(shell); });
    }};
    // Made once per thread, so one service serves all its passes.
    BridgeService service(bridge_);
    mcp_bridge_loop(stop, [&] { return serve_bridge_pass_locked(state_->studio, service, options); });
    bridge_serving_.store(false);
  });
}

ShellHandlers Application::handlers() {
  return ShellHandlers{
      .window_event = [this](std::string_view label,
                             const WindowEvent& event) { return on_window_event(context_, label, event); },
      .second_instance = [this](const std::vector<std::string>& arguments) {
        single_instance_callback(shell_, arguments);
      },
      .command = [this](CommandCall call, CommandReplyFn reply) {
        return invoke_command(context_, std::move(call), std::move(reply));
      },
  };
}

}  // namespace tonwick
