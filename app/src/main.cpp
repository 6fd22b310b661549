// Tonwick, the desktop program: one running instance per data folder, the GTK
// shell with its window "main" (hidden until start-up shows it), and the
// application set up in the main loop's first idle moment, so that the window
// exists and GTK runs before the slow work starts. SIGTERM, SIGINT and SIGHUP
// end the main loop, so that they take the same orderly way out as closing the
// window; whatever ends the loop, a take still being recorded is saved before
// the application goes.
//
// An update's restart starts the new program on trial (platform/updater/update_trial.h):
// the start-up sweep clears what killed installs left and reads the report of
// an update that was put back, and the first "overview" answered to "main"
// confirms the new program.
//
// TONWICK_TRACE_STARTUP=1 (a developer aid for measuring start-up) writes one
// line to standard error when the first "overview" command of "main" is answered.

#include "audio/mic_play_backend.h"
#include "config/app_config.h"
#include "config/web_bundle.h"
#include "config/window_icons.h"
#include "platform/audio/pulse_host.h"
#include "platform/opener/gio_opener.h"
#include "platform/opener/user_folders.h"
#include "platform/shell/automation.h"
#include "platform/shell/gtk_desktop_shell.h"
#include "platform/shell/gtk_dialogs.h"
#include "platform/shell/single_instance.h"
#include "platform/shell/start_up_error_dialog.h"
#include "platform/shell/url_opener.h"
#include "platform/updater/update_leftovers.h"
#include "platform/updater/update_trial.h"
#include "platform/updater/updater_commands.h"
#include "program_updater.h"
#include "shell/application.h"
#include "shell/leftover_files.h"
#include "shell/library_failure.h"
#include "transport/data_folder.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tonwick {
namespace {

// The steps of start-up on standard error, with the time since main began,
// when TONWICK_TRACE_STARTUP=1.
class StartupTrace {
 public:
  StartupTrace() : started_(std::chrono::steady_clock::now()) {
    const char* trace = std::getenv("TONWICK_TRACE_STARTUP");
    enabled_ = trace != nullptr && std::string_view(trace) == "1";
  }
  bool enabled() const { return enabled_; }
  void mark(std::string_view step) const {
    if (!enabled_) return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
    std::fprintf(stderr, "Tonwick: %.*s %lld ms into main\n", static_cast<int>(step.size()), step.data(),
                 static_cast<long long>(elapsed.count()));
  }

 private:
  std::chrono::steady_clock::time_point started_;
  bool enabled_ = false;
};

// What the program keeps while it runs; taken down in the order that lets every
// waiting worker get its answer and leaves it nothing gone to use: the shell
// stops taking work, the dialogs answer their callers (and refuse later ones),
// the application joins its threads, and only then go the dialogs and the shell.
struct Program {
  std::unique_ptr<GtkDesktopShell> shell;
  std::unique_ptr<GtkDialogs> dialogs;
  GioOpener opener;
  std::unique_ptr<Application> application;
  std::shared_ptr<Updater> updater;
  std::filesystem::path program_folder;  // empty when unknown
  std::string setup_error;
  std::unique_ptr<StartUpErrorDialog> failure_dialog;  // a library that cannot be read, told before the end
  bool restart = false;
  bool restart_shown = false;  // the restart was asked for while a window was shown
  StartupTrace trace;
};

// Quits the shell's main loop on SIGTERM, SIGINT and SIGHUP while it lives.
class QuitOnSignals {
 public:
  explicit QuitOnSignals(GtkDesktopShell& shell)
      : sources_{g_unix_signal_add(SIGTERM, quit, &shell), g_unix_signal_add(SIGINT, quit, &shell),
                 g_unix_signal_add(SIGHUP, quit, &shell)} {}
  ~QuitOnSignals() {
    for (const guint source : sources_) g_source_remove(source);
  }
  QuitOnSignals(const QuitOnSignals&) = delete;
  QuitOnSignals& operator=(const QuitOnSignals&) = delete;

 private:
  static gboolean quit(gpointer shell) {
    static_cast<GtkDesktopShell*>(shell)->quit();
    return G_SOURCE_CONTINUE;
  }
  guint sources_[3];
};

// The application's command handler, calling `asked` when the first "overview"
// of "main" comes in and `answered` when it has been answered: the page is up.
ShellHandlers on_first_overview(ShellHandlers handlers, std::function<void()> asked, std::function<void()> answered) {
  auto seen = std::make_shared<std::atomic<bool>>(false);
  handlers.command = [command = std::move(handlers.command), seen, asked = std::move(asked),
                      answered = std::move(answered)](CommandCall call, CommandReplyFn reply) {
    if (call.command == "overview" && call.window_label == "main" && !seen->exchange(true)) {
      asked();
      reply = [reply = std::move(reply), answered](CommandReply answer) {
        answered();
        reply(std::move(answer));
      };
    }
    return command(std::move(call), std::move(reply));
  };
  return handlers;
}

bool window_shown(DesktopShell& shell, std::string_view label) {
  const auto visible = shell.is_visible(label);
  return visible && *visible;
}

// Restarts the program once a take still being recorded is saved; on the main thread.
void request_restart(Program& program, CommandReplyFn reply) {
  // Asked for from a shown window, the restart starts the new program shown,
  // even when this one was started hidden by the assistant.
  program.restart_shown = window_shown(*program.shell, "main") || window_shown(*program.shell, "mini");
  const auto restart_now = [&program] {
    program.restart = true;
    program.shell->quit();
  };
  if (!program.application) {
    restart_now();
    return reply(CommandResult("null"));
  }
  program.application->prepare_restart([&program, restart_now, reply = std::move(reply)](auto ready) {
    if (!ready) return reply(std::unexpected(std::move(ready.error())));
    (void)program.shell->post_to_main(restart_now);
    reply(CommandResult("null"));
  });
}

GtkShellOptions shell_options(Program& program, const std::filesystem::path& data_folder,
                              std::optional<FailedUpdate> failed_update) {
  const AppConfig& config = app_config();
  ProgramUpdater updater = program_updater(config, package_info());
  program.updater = std::make_shared<Updater>(std::move(updater.settings), std::move(updater.seams));
  return GtkShellOptions{
      .assets = &UI_WEB_ASSETS,
      .content_security_policy = config.content_security_policy,
      .grant = config.grant,
      .services = ShellServices{.app_version = updater.version,
                                .open_url = open_url_with_desktop,
                                .restart = [&program](CommandReplyFn reply) { request_restart(program, std::move(reply)); },
                                .later = std::make_shared<UpdaterCommands>(program.updater, std::move(failed_update))},
      .web_data_folder = data_folder / "WebView",
      .app_icon = &WINDOW_ICONS,
      .first_window = window_settings(config.main_window),
      .allow_automation = automation_requested(),
  };
}

// Ends a failed start-up: at once, or once the user has closed the dialog that
// says why the library could not be read.
void end_start_up(Program& program, const std::filesystem::path& data_folder) {
  const auto notice = library_failure_notice(program.setup_error, data_folder);
  if (!notice) return program.shell->quit();
  program.failure_dialog =
      std::make_unique<StartUpErrorDialog>(notice->title, notice->details, [&program] { program.shell->quit(); });
}

void set_up(Program& program, SingleInstance& instance, const std::filesystem::path& data_folder,
            const std::vector<std::string>& arguments) {
  program.trace.mark("set-up begins");
  std::shared_ptr<AudioHost> host = make_pulse_host();
  ApplicationServices services{
      .shell = *program.shell,
      .dialogs = *program.dialogs,
      .opener = program.opener,
      .audio_host = host,
      .make_backend = [host] { return std::make_unique<MicPlayBackend>(host); },
      .documents_folder = documents_folder,
  };
  auto application = Application::setup(std::move(services), data_folder, arguments);
  if (!application) {
    program.setup_error = application.error();
    end_start_up(program, data_folder);
    return;
  }
  program.application = std::move(*application);
  program.trace.mark("application set up");
  const StartupTrace& trace = program.trace;
  const auto confirm = [&jobs = program.application->context().jobs, folder = program.program_folder] {
    if (!folder.empty()) (void)jobs.submit([folder] { confirm_installed_update(folder); });
  };
  program.shell->set_handlers(on_first_overview(
      program.application->handlers(), [&trace] { trace.mark("first overview asked"); },
      [&trace, confirm] {
        trace.mark("first overview answered");
        confirm();
      }));
  instance.listen([shell = program.shell.get()](std::vector<std::string> later) {
    shell->deliver_second_instance(std::move(later));
  });
}

// The last chance of a take still being recorded (the program was ended by a
// signal, or its window went without a close): saved, or the reason told.
void save_take_being_recorded(Program& program) {
  if (!program.application) return;
  if (auto saved = program.application->finish_take_before_exit(); !saved) {
    for (const std::string& lost : saved.error()) std::fprintf(stderr, "Tonwick: %s\n", lost.c_str());
  }
}

// Starts the program at `program` again with `arguments`, in place of this
// process; after an update, with a watcher that puts the previous program back
// when the new one does not come up.
int restart(const std::filesystem::path& program, const std::vector<std::string>& arguments,
            const std::optional<InstalledUpdate>& installed) {
  std::vector<char*> again;
  for (const std::string& argument : arguments) again.push_back(const_cast<char*>(argument.c_str()));
  again.push_back(nullptr);
  if (installed) {
    if (auto watching = UpdateTrial(*installed).watch_in_background(again.data()); !watching) {
      std::fprintf(stderr, "Tonwick: the update's trial goes unwatched: %s\n", watching.error().c_str());
    }
  }
  execv(program.c_str(), again.data());
  std::perror("Tonwick: restart");
  return 1;
}

int run(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  const StartupTrace trace;
  // Where the program was started from: an update puts the new program there,
  // while /proc/self/exe goes on naming the file this process runs, which it replaced.
  std::error_code unknown;
  const std::filesystem::path program_path = std::filesystem::read_symlink("/proc/self/exe", unknown);
  // A later start only hands its arguments over: it needs neither the display nor GTK.
  const std::filesystem::path data_folder = data_dir();
  auto claim = claim_single_instance(data_folder, arguments);
  if (!claim) {
    std::fprintf(stderr, "Failed to setup app: %s\n", claim.error().c_str());
    return 1;
  }
  if (std::holds_alternative<ArgumentsHandedOver>(*claim)) return 0;
  std::unique_ptr<SingleInstance> instance = std::move(std::get<std::unique_ptr<SingleInstance>>(*claim));
  // Now that no other program runs on the data folder, what a killed run left half-written goes.
  remove_leftover_temporary_files(data_folder);
  const std::optional<FailedUpdate> failed_update =
      unknown ? std::nullopt : sweep_update_leftovers(program_path.parent_path());
  if (gtk_init_check(&argc, &argv) == FALSE) {
    std::fprintf(stderr, "Tonwick: cannot open the display\n");
    return 1;
  }
  trace.mark("display open");

  Program program;
  program.trace = trace;
  if (!unknown) program.program_folder = program_path.parent_path();
  program.shell = std::make_unique<GtkDesktopShell>(shell_options(program, data_folder, failed_update));
  program.dialogs = std::make_unique<GtkDialogs>(*program.shell);
  trace.mark("window created");
  (void)program.shell->post_to_main([&] { set_up(program, *instance, data_folder, arguments); });
  {
    const QuitOnSignals quit_on_signals(*program.shell);
    program.shell->run();
  }

  instance->stop_listening();
  if (program.application) program.application->abandon_work();
  program.shell->shut_down();
  program.dialogs->close_all();
  save_take_being_recorded(program);
  program.application.reset();
  program.dialogs.reset();
  program.shell.reset();
  if (!program.setup_error.empty()) {
    std::fprintf(stderr, "Failed to setup app: %s\n", program.setup_error.c_str());
    return 1;
  }
  if (program.restart) {
    instance.reset();  // the new program takes the data folder's lock
    return restart(unknown ? std::filesystem::path("/proc/self/exe") : program_path,
                   arguments_for_restart(arguments, program.restart_shown), program.updater->installed());
  }
  return 0;
}

}  // namespace
}  // namespace tonwick

int main(int argc, char** argv) { return tonwick::run(argc, argv); }
