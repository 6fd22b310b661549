// The application without a screen: the real start-up, studio, library, command
// table and bridge thread in the data folder, with the recording fake in place
// of the desktop shell (its "main" created hidden, as the desktop's is).
//
//   tonwick_test_host [--mcp-launch] [--audio=fake|pulse] [--http-port=N]
//
// "fake" (the default) records and plays nothing; "pulse" is the real audio
// engine on the sound server. With --http-port the web UI and its commands are
// also served on 127.0.0.1:N (0: any free port; test_host/ui_web_port.h), and
// the line "tonwick_test_host: web port http://127.0.0.1:<port>" on standard
// error tells where. Its updater is scripted over the command channel
// (test_host/scripted_updater.h); a restart is only counted. One instance
// per data folder: a second start hands its arguments to the running one and
// exits with status 0. With
// TONWICK_TEST_MCP_ENABLED=1 in the environment the library's MCP access is
// switched on at start, as if the user had done it. Standard input and output
// carry the test's command channel (test_host/command_channel.h); logs go to
// standard error. SIGTERM or SIGINT end it.

#include "audio/mic_play_backend.h"
#include "platform/audio/fake_host.h"
#include "platform/audio/pulse_host.h"
#include "platform/shell/fake_desktop_shell.h"
#include "platform/shell/single_instance.h"
#include "platform/updater/updater_commands.h"
#include "shell/application.h"
#include "shell/leftover_files.h"
#include "config/web_bundle.h"
#include "test_host/command_channel.h"
#include "test_host/scripted_updater.h"
#include "test_host/ui_web_port.h"
#include "test_support/bridge_host.h"
#include "transport/data_folder.h"

#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonwick {
namespace {

enum class AudioKind { fake, pulse };

struct AudioEngine {
  std::shared_ptr<AudioHost> host;
  BackendFactory make_backend;
};

AudioEngine audio_engine(AudioKind kind) {
  if (kind == AudioKind::pulse) {
    std::shared_ptr<AudioHost> host = make_pulse_host();
    return {host, [host] { return std::make_unique<MicPlayBackend>(host); }};
  }
  return {std::make_shared<FakeAudioHost>(),
          [] { return std::make_unique<FakeBackend>(std::make_shared<FakeBackendScript>()); }};
}

struct HostOptions {
  AudioKind audio = AudioKind::fake;
  std::optional<std::uint16_t> http_port;
};

std::optional<std::uint16_t> parse_port(std::string_view text) {
  std::uint16_t port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return port;
}

std::optional<HostOptions> parse_options(const std::vector<std::string>& arguments) {
  constexpr std::string_view kHttpPort = "--http-port=";
  HostOptions options;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--audio=pulse") {
      options.audio = AudioKind::pulse;
    } else if (argument.starts_with(kHttpPort) && parse_port(argument.substr(kHttpPort.size()))) {
      options.http_port = parse_port(argument.substr(kHttpPort.size()));
    } else if (argument != "--audio=fake" && argument != kMcpLaunchArgument) {
      std::fprintf(stderr, "tonwick_test_host: unknown argument %s\n", arguments[i].c_str());
      return std::nullopt;
    }
  }
  return options;
}

// The web port when asked for; false when it was asked for and cannot listen.
bool open_web_port(FakeDesktopShell& shell, std::optional<std::uint16_t> port, ShellExtras extras,
                   std::unique_ptr<UiWebPort>& web_port) {
  if (!port) return true;
  auto started = UiWebPort::start(shell, UI_WEB_ASSETS, *port, kEventWait, std::move(extras));
  if (!started) {
    std::fprintf(stderr, "tonwick_test_host: no web port: %s\n", started.error().c_str());
    return false;
  }
  web_port = std::move(*started);
  std::fprintf(stderr, "tonwick_test_host: web port %s\n", web_port->origin().c_str());
  std::fflush(stderr);
  return true;
}

bool mcp_enabled_at_start() {
  const char* enabled = std::getenv("TONWICK_TEST_MCP_ENABLED");
  return enabled && std::string_view(enabled) == "1";
}

// Runs the application until SIGTERM or SIGINT; `instance` is this data folder's running instance.
int serve(SingleInstance& instance, const HostOptions& options, const std::filesystem::path& data_folder,
          const std::vector<std::string>& arguments, const sigset_t& stop_signals) {
  FakeDesktopShell shell;
  HeadlessDesktop desktop;
  AudioEngine engine = audio_engine(options.audio);
  ApplicationServices services{
      .shell = shell,
      .dialogs = desktop.dialogs,
      .opener = desktop.opener,
      .audio_host = engine.host,
      .make_backend = engine.make_backend,
      .documents_folder = [] { return std::optional<std::filesystem::path>(); },
      .adjust_studio = [](Studio& studio) {
        if (mcp_enabled_at_start()) {
          studio.store.db.permissions.enabled = true;
          studio.store.mark_changed();
        }
      },
  };
  auto application = Application::setup(std::move(services), data_folder, arguments);
  if (!application) {
    std::fprintf(stderr, "Failed to setup app: %s\n", application.error().c_str());
    return 1;
  }
  const ShellHandlers handlers = (*application)->handlers();
  shell.set_handlers(handlers);
  instance.listen([&shell, second_instance = handlers.second_instance](std::vector<std::string> later) {
    (void)shell.post_to_main([second_instance, later = std::move(later)] { second_instance(later); });
  });

  int status = 0;
  const auto updater = std::make_shared<ScriptedUpdater>();
  {
    CommandChannel channel({shell, desktop.dialogs, *updater}, STDIN_FILENO, stdout);
    std::unique_ptr<UiWebPort> web_port;
    const ShellExtras extras{.later = std::make_shared<UpdaterCommands>(updater),
                             .restart =
                                 [updater](CommandReplyFn reply) {
                                   updater->restart();
                                   reply(CommandResult("null"));
                                 }};
    if (open_web_port(shell, options.http_port, extras, web_port)) {
      int received = 0;
      sigwait(&stop_signals, &received);
    } else {
      status = 1;
    }
  }
  // Nothing may reach the application once it is gone.
  instance.stop_listening();
  shell.set_handlers({});
  shell.drain();
  return status;
}

int run(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  const auto options = parse_options(arguments);
  if (!options) return 2;

  // Blocked before any thread starts, so that only sigwait receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a reader of the channel that went away is no reason to die

  const std::filesystem::path data_folder = data_dir();
  auto claim = claim_single_instance(data_folder, arguments);
  if (!claim) {
    std::fprintf(stderr, "tonwick_test_host: %s\n", claim.error().c_str());
    return 1;
  }
  if (std::holds_alternative<ArgumentsHandedOver>(*claim)) return 0;
  remove_leftover_temporary_files(data_folder);
  return serve(*std::get<std::unique_ptr<SingleInstance>>(*claim), *options, data_folder, arguments, stop_signals);
}

}  // namespace
}  // namespace tonwick

int main(int argc, char** argv) { return tonwick::run(argc, argv); }
