// How long the GTK shell takes from its creation to the first command of the
// program's page: the web context, the window "main" (hidden), the web process,
// the page served from the packed files and its first call of "overview".
// Needs an X display (scripts/x-session); run by hand from build/release/bench.

#include "config/app_config.h"
#include "config/web_bundle.h"
#include "platform/shell/gtk_desktop_shell.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>

namespace tonwick {
namespace {

void BM_ShellStartToFirstCommand(benchmark::State& state) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0' || gtk_init_check(nullptr, nullptr) == FALSE) {
    state.SkipWithError("needs an X display (DISPLAY)");
    return;
  }
  for (auto _ : state) {
    bool overview_asked = false;
    auto shell = std::make_unique<GtkDesktopShell>(GtkShellOptions{
        .assets = &UI_WEB_ASSETS,
        .content_security_policy = app_config().content_security_policy,
        .grant = app_config().grant,
        .services = ShellServices{.app_version = app_config().version, .open_url = {}, .restart = {}},
        .web_data_folder = std::nullopt,
        .first_window = window_settings(app_config().main_window),
    });
    shell->set_handlers(ShellHandlers{
        .window_event = {},
        .second_instance = {},
        .command =
            [&](CommandCall call, CommandReplyFn reply) {
              if (call.command == "overview") overview_asked = true;
              reply(std::string("null"));
              return true;
            },
    });
    while (!overview_asked) g_main_context_iteration(nullptr, TRUE);
    state.PauseTiming();
    // The shell and its window go; GTK finishes what they left queued.
    shell.reset();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    state.ResumeTiming();
  }
}

BENCHMARK(BM_ShellStartToFirstCommand)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

}  // namespace
}  // namespace tonwick

BENCHMARK_MAIN();
