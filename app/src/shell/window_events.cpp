// Window events arrive on the shell's main thread, which must never wait for
// the application lock: a command or job may hold that lock for a long time
// (a backup, a file dialog whose window the main thread itself has to run).
// So every step that needs the studio runs on the studio lane, in arrival
// order with the synchronous commands, and the main thread only answers what
// it can decide without the lock.
//
// A close of "main" that ends the program (the mini window is not shown)
// depends on such a step: a take still recording, from either window, must be
// finished (and saved) first, and the close must be refused when that fails.
// It waits for nothing else: file dialogs are cancelled and long work is
// abandoned first.
// The handler cannot wait for the answer, so it refuses the close at once; the
// lane finishes the take and then destroys "mini" and "main" itself, or
// reports the failure where the take was made.

#include "shell/window_events.h"

#include "shell/mini_window.h"
#include "shell/window_theme_apply.h"
#include "studio/mini_actions.h"
#include "studio/shadowing.h"
#include "studio/studio.h"
#include "studio/tool_handler.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace tonwick {
namespace {

void run_on_studio_lane(ShellContext& context, std::function<void()> work) {
  (void)context.studio_lane.submit(std::move(work));
}

// Recolours the window's title bar from the stored theme; `window_is_dark`
// comes from the window itself when the event does not tell it. A poisoned
// lock or a window that has gone leaves the title bar as it is.
void recolour_title_bar(ShellContext& context, const std::string& label, std::optional<bool> window_is_dark) {
  const auto theme = stored_theme(context.state.studio);
  if (!theme || !context.shell.window_exists(label)) return;
  if (!window_is_dark) {
    const auto shown = context.shell.theme(label);
    window_is_dark = shown && *shown == WindowThemeKind::dark;
  }
  apply_title_bar_colors(context.shell, label, *theme, *window_is_dark);
}

bool records_hold_mode_take(Studio& studio) {
  const LiveSnapshot recorder = studio.recorder.snapshot();
  return recorder.phase == Phase::recording && recorder.mode == RecordMode::hold_loop;
}

bool records_hold_mode_mini_take(Studio& studio) { return studio.mini_origin && records_hold_mode_take(studio); }

// A hold-mode take ends when its window loses the focus, as if the record
// control had been let go; a continuous one goes on.
void finish_hold_mode_mini_take(ShellContext& context) {
  const auto finished = [&]() -> std::expected<void, std::string> {
    auto studio = context.state.studio.lock();
    if (!studio) return std::unexpected(studio.error());
    if (!records_hold_mode_mini_take(**studio)) return {};
    return finish_mini_take(**studio);
  }();
  if (!finished) emit_mini_error(context, finished.error());
}

void interrupt_shadowing(ShellContext& context) {
  auto studio = context.state.studio.lock();
  if (!studio) return;
  (void)interrupt_reference_run(**studio);
}

void on_focus_lost(ShellContext& context, const std::string& label) {
  if (label == kMiniWindowLabel) finish_hold_mode_mini_take(context);
  interrupt_shadowing(context);
}

// The page of "main" lets go of the record key it holds when it loses the
// focus; a page that is gone cannot, so its hold-mode take is released here
// and saved. A failure reaches the page that comes back as a background error.
void release_take_held_in_main(ShellContext& context) {
  auto locked = context.state.studio.lock();
  if (!locked) return;
  Studio& studio = **locked;
  if (studio.mini_origin || studio.reference_run || !records_hold_mode_take(studio)) return;
  if (auto released = perform_record_action(studio, "release"); !released) studio.background_error = released.error();
}

bool plays(const LiveSnapshot& machine) {
  return machine.phase == Phase::loop_playback || machine.phase == Phase::playback_once;
}

void stop_recorder_playback(Studio& studio) {
  if (plays(studio.recorder.snapshot())) (void)studio.recorder.stop_playback();
}

// A shadowing run in any stage ends as interrupted; a failure shows as the studio's background error.
void end_shadowing_run(Studio& studio) {
  if (!studio.reference_run) return;
  const auto stopped = answer_operation(studio, "local_reference_stop", Json{{"interrupted", true}}, true);
  if (!stopped) studio.background_error = stopped.error();
}

// What the main window plays: the recorder (a take, a comparison, a shadowing
// run) and the accompaniment of a take being recorded.
void stop_what_main_plays(Studio& studio) {
  end_shadowing_run(studio);
  (void)clear_comparison(studio);
  stop_recorder_playback(studio);
  studio.background_player.cancel();
}

// The mini window plays only its takes on the recorder, never a comparison or a shadowing run of "main".
void stop_what_mini_plays(Studio& studio) {
  if (studio.reference_run || studio.comparison_active_id) return;
  stop_recorder_playback(studio);
}

bool* page_away_flag(Studio& studio, const std::string& label) {
  if (label == kMainWindowLabel) return &studio.pages_away.main;
  if (label == kMiniWindowLabel) return &studio.pages_away.mini;
  return nullptr;
}

// A window whose page comes back only after a pause shows nothing live meanwhile:
// what it plays stops rather than play on unseen and out of the user's reach,
// and the studio starts nothing there on its own until the page is back.
void window_page_away(ShellContext& context, const std::string& label) {
  auto locked = context.state.studio.lock();
  if (!locked) return;
  if (bool* away = page_away_flag(**locked, label)) *away = true;
  if (label == kMainWindowLabel) stop_what_main_plays(**locked);
  if (label == kMiniWindowLabel) stop_what_mini_plays(**locked);
}

void window_page_back(ShellContext& context, const std::string& label) {
  auto locked = context.state.studio.lock();
  if (!locked) return;
  if (bool* away = page_away_flag(**locked, label)) *away = false;
}

// A lost page has left its window as a lost focus leaves it, and holds no key any more.
// A page that comes back only after a pause is away first, so that the take it
// held ends unheard rather than start a loop that is stopped at once.
void on_page_lost(ShellContext& context, const std::string& label, bool reload_delayed) {
  if (reload_delayed) window_page_away(context, label);
  on_focus_lost(context, label);
  if (label == kMainWindowLabel) release_take_held_in_main(context);
}

// Ends the take being recorded before the windows close; false, with the
// failure told in the window that made the take, when it could not be saved.
// A poisoned lock reaches no take: it is told in the mini window when there is
// one, and without one "main" closes.
bool finish_take_before_close(ShellContext& context) {
  std::string failure;
  bool mini_take = false;
  bool kept_unsaved = false;
  {
    auto locked = context.state.studio.lock();
    if (!locked) {
      if (!context.shell.window_exists(kMiniWindowLabel)) return true;
      emit_mini_error(context, locked.error());
      return false;
    }
    Studio& studio = **locked;
    mini_take = studio.mini_origin;
    auto finished = finish_take_at_exit(studio);
    if (finished) return true;
    failure = std::move(finished.error());
    kept_unsaved = !studio.unsaved_takes.empty();
    if (!mini_take) studio.background_error = failure;
  }
  if (mini_take) emit_mini_error(context, failure);
  // "main" offers the choice to quit without the take, which only the user makes.
  if (kept_unsaved) (void)context.shell.emit(kMainWindowLabel, kTakeUnsavedEvent, failure);
  return false;
}

// The last step of closing "main" when the program ends with it. A close
// refused after all lets the long work that starts later run again.
void close_both_windows_after_take(ShellContext& context) {
  if (!finish_take_before_close(context)) {
    context.state.work_stop.renew();
    return;
  }
  if (context.shell.window_exists(kMiniWindowLabel)) (void)context.shell.destroy(kMiniWindowLabel);
  (void)context.shell.destroy(kMainWindowLabel);
}

// A mini window whose visibility cannot be told counts as hidden.
bool mini_window_shown(DesktopShell& shell) {
  if (!shell.window_exists(kMiniWindowLabel)) return false;
  const auto visible = shell.is_visible(kMiniWindowLabel);
  return visible && *visible;
}

CloseDecision on_main_close_requested(ShellContext& context) {
  DesktopShell& shell = context.shell;
  if (mini_window_shown(shell)) {
    // The program goes on with the mini window; "main" comes back through its restore.
    (void)shell.hide(kMainWindowLabel);
    stop_monitors_in_background(context);
    return CloseDecision::prevent;
  }
  end_program(context);
  return CloseDecision::prevent;
}

// The mini window is never destroyed by its own close button, only hidden.
CloseDecision on_mini_close_requested(ShellContext& context) {
  run_on_studio_lane(context, [&context] {
    if (auto closed = close_mini_window(context); !closed) emit_mini_error(context, closed.error());
  });
  return CloseDecision::prevent;
}

CloseDecision on_close_requested(ShellContext& context, std::string_view label) {
  if (label == kMainWindowLabel) return on_main_close_requested(context);
  if (label == kMiniWindowLabel) return on_mini_close_requested(context);
  return CloseDecision::allow;
}

}  // namespace

CloseDecision on_window_event(ShellContext& context, std::string_view label, const WindowEvent& event) {
  std::string window(label);
  switch (event.kind) {
    case WindowEventKind::close_requested: return on_close_requested(context, label);
    case WindowEventKind::destroyed:
      if (label == kMainWindowLabel) stop_monitors_in_background(context);
      break;
    case WindowEventKind::focus_gained:
      run_on_studio_lane(context, [&context, window] { recolour_title_bar(context, window, std::nullopt); });
      break;
    case WindowEventKind::focus_lost:
      run_on_studio_lane(context, [&context, window] { on_focus_lost(context, window); });
      break;
    case WindowEventKind::page_lost:
      run_on_studio_lane(context, [&context, window, delayed = event.reload_delayed] {
        on_page_lost(context, window, delayed);
      });
      break;
    case WindowEventKind::page_back:
      run_on_studio_lane(context, [&context, window] { window_page_back(context, window); });
      break;
    case WindowEventKind::theme_changed: {
      const bool system_is_dark = event.system_theme == WindowThemeKind::dark;
      run_on_studio_lane(context, [&context, window, system_is_dark] {
        recolour_title_bar(context, window, system_is_dark);
      });
      break;
    }
  }
  return CloseDecision::allow;
}

void end_program(ShellContext& context) {
  // Nothing waits for the user in a file dialog or for long work to end. A
  // dialog cancelled now imports and writes nothing, and work under way (an
  // import, an export, a backup) is abandoned before the lane's turn comes, so
  // that the take is finished at once.
  context.state.work_stop.stop_all();
  context.dialogs.dismiss_all();
  run_on_studio_lane(context, [&context] { close_both_windows_after_take(context); });
}

void stop_monitors_in_background(ShellContext& context) {
  // Joining the monitor threads can take a while; nobody waits for this job.
  // The two monitor locks are taken one after the other, never together.
  (void)context.jobs.submit([pitch_monitor = context.state.pitch_monitor, mic_monitor = context.state.mic_monitor] {
    if (auto monitor = pitch_monitor->lock()) (*monitor)->stop();
    if (auto monitor = mic_monitor->lock()) (*monitor)->stop();
  });
}

}  // namespace tonwick
