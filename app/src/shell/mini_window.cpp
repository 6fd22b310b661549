/*
 * Carries out the floating-window actions: opening, closing, moving and dragging the mini window,
 * and going back to the main one. Opening and closing are sequences that return at the first
 * failed step and do not undo the steps before it, so their order matters. Helpers that touch the
 * studio take the application lock for their own short scope and release it before the next window
 * call, so one action may lock several times.
 */
#include "shell/mini_window.h"

#include "shell/mini_window_placement.h"
#include "shell/window_theme_apply.h"
#include "studio/mini_actions.h"

#include <optional>

namespace tonwick {
namespace {

using Outcome = std::expected<void, std::string>;

constexpr std::string_view kMiniErrorEvent = "mini-error";
constexpr std::string_view kUnknownAction = "unknown_floating_action";

// Starts invisible, so that the window can be placed and themed before the user sees it.
WindowSpec mini_window_spec() {
  return WindowSpec{.label = std::string(kMiniWindowLabel),
                    .route = "mini",
                    .title = "Tonwick Mini",
                    .width = 380,
                    .height = 286,
                    .resizable = false,
                    .maximizable = false,
                    .decorations = false,
                    .always_on_top = true,
                    .skip_taskbar = true,
                    .shadow = true,
                    .visible = false};
}

// The lock is held for this test only and is free again when the function returns.
Outcome refuse_during_reference_run(ApplicationLock& application_lock) {
  auto studio = application_lock.lock();
  if (!studio) return std::unexpected(studio.error());
  if ((*studio)->reference_run) return std::unexpected("mini_reference_busy");
  return {};
}

// A take recording while the mini window opens belongs to it from now on.
Outcome adopt_recording_take(ApplicationLock& application_lock) {
  auto studio = application_lock.lock();
  if (!studio) return std::unexpected(studio.error());
  // In any other phase `mini_origin` keeps its value.
  if ((*studio)->recorder.snapshot().phase == Phase::recording) (*studio)->mini_origin = true;
  return {};
}

// The user turns from one window to the other. The studio's background error
// was news for the window left, shown while the other was hidden or
// minimised; the other does not greet the user with it later.
Outcome forget_background_error(ApplicationLock& application_lock) {
  auto studio = application_lock.lock();
  if (!studio) return std::unexpected(studio.error());
  (*studio)->background_error.reset();
  return {};
}

// Folds a failed query and a missing monitor into the same "nothing", so that the caller simply
// tries its next candidate.
std::optional<Monitor> known_monitor(const std::expected<std::optional<Monitor>, std::string>& answer) {
  return answer ? *answer : std::nullopt;
}

// The mini window's own monitor, else that of "main", else the primary one.
std::optional<Monitor> placement_monitor(DesktopShell& shell) {
  if (auto monitor = known_monitor(shell.current_monitor(kMiniWindowLabel))) return monitor;
  if (shell.window_exists(kMainWindowLabel)) {
    if (auto monitor = known_monitor(shell.current_monitor(kMainWindowLabel))) return monitor;
  }
  return known_monitor(shell.primary_monitor(kMiniWindowLabel));
}

// A new window goes to the bottom-right corner; an existing one stays where
// it is, moved back inside the work area.
Outcome place_mini_window(DesktopShell& shell, const Monitor& monitor, bool is_new) {
  // Needs a window that already exists, because the real outer size is measured and not taken from
  // the spec.
  const auto outer = shell.outer_size(kMiniWindowLabel);
  if (!outer) return std::unexpected(outer.error());
  const PlacementBounds bounds = placement_bounds(monitor.work_area, *outer);
  const PhysicalPosition corner = corner_position(bounds, scaled_spacing(monitor.scale_factor));
  PhysicalPosition candidate = corner;
  // An existing window whose position cannot be read goes to the corner like a new one.
  if (!is_new) candidate = shell.outer_position(kMiniWindowLabel).value_or(corner);
  // The corner is clamped too. On a work area 390 wide at x 0, a window 380 wide has 10 pixels
  // free; a margin of 16 would put it at -6, and clamping brings it back to 0.
  return shell.set_position(kMiniWindowLabel, clamp_into(bounds, candidate));
}

Outcome apply_stored_theme_to_mini(ShellContext& context) {
  const auto theme = stored_theme(context.state.studio);
  if (!theme) return std::unexpected(theme.error());
  apply_window_theme(context.shell, kMiniWindowLabel, *theme);
  return {};
}

// An unknown scale factor counts as 1.0, a step of 16 pixels. A failed monitor query ends the
// move, whereas a successful one that finds no monitor lets the window move without bounds.
Outcome move_by_step(DesktopShell& shell, std::string_view label, MoveDirection direction) {
  const auto position = shell.outer_position(label);
  if (!position) return std::unexpected(position.error());
  const std::int32_t step = scaled_spacing(shell.scale_factor(label).value_or(1.0));
  const auto monitor = shell.current_monitor(label);
  if (!monitor) return std::unexpected(monitor.error());
  std::optional<PlacementBounds> bounds;
  if (*monitor) {
    const auto outer = shell.outer_size(label);
    if (!outer) return std::unexpected(outer.error());
    bounds = placement_bounds((*monitor)->work_area, *outer);
  }
  return shell.set_position(label, moved_position(*position, direction, step, bounds));
}

// Unlike "hide", this does not finish a take that is still recording. The caller's window is
// hidden last, so it stays visible if "main" cannot be brought back.
Outcome restore_main_window(ShellContext& context, std::string_view caller_label) {
  if (auto forgotten = forget_background_error(context.state.studio); !forgotten) return forgotten;
  if (auto focused = focus_main_window(context); !focused) return focused;
  return context.shell.hide(caller_label);
}

// The actions only the mini window's own page may send.
std::optional<Outcome> mini_only_action(ShellContext& context, std::string_view action,
                                        std::string_view caller_label) {
  if (action == "hide") return close_mini_window(context);
  if (action == "restore") return restore_main_window(context, caller_label);
  if (action == "drag") return context.shell.start_dragging(caller_label);
  if (auto direction = move_direction(action)) return move_by_step(context.shell, caller_label, *direction);
  return std::nullopt;
}

// An empty optional means the action is unknown or not open to this caller; a filled one holds the
// result of running it. "show" is accepted from any window, the others only from the mini window.
std::optional<Outcome> floating_action(ShellContext& context, std::string_view action, std::string_view caller_label) {
  if (action == "show") return open_mini_window(context);
  if (caller_label != kMiniWindowLabel) return std::nullopt;
  return mini_only_action(context, action, caller_label);
}

}  // namespace

std::expected<void, std::string> open_mini_window(ShellContext& context) {
  DesktopShell& shell = context.shell;
  // Comes first, so a refusal leaves the stored error and both windows as they were.
  if (auto allowed = refuse_during_reference_run(context.state.studio); !allowed) return allowed;
  if (auto forgotten = forget_background_error(context.state.studio); !forgotten) return forgotten;
  // Must be read before the window is built, since it also decides between the corner and the old
  // position below.
  const bool is_new = !shell.window_exists(kMiniWindowLabel);
  if (is_new) {
    if (auto built = shell.build_window(mini_window_spec()); !built) return built;
  }
  // With no monitor known, the window stays where it is and opening goes on.
  if (const auto monitor = placement_monitor(shell)) {
    if (auto placed = place_mini_window(shell, *monitor, is_new); !placed) return placed;
  }
  if (auto themed = apply_stored_theme_to_mini(context); !themed) return themed;
  if (auto on_top = shell.set_always_on_top(kMiniWindowLabel, true); !on_top) return on_top;
  if (auto shown = shell.show(kMiniWindowLabel); !shown) return shown;
  // Follows the successful show, so a window that failed to appear does not claim the take.
  if (auto adopted = adopt_recording_take(context.state.studio); !adopted) return adopted;
  if (auto focused = shell.set_focus(kMiniWindowLabel); !focused) return focused;
  // "main" is minimized last, so a failure in an earlier step does not take it away from the user.
  if (shell.window_exists(kMainWindowLabel)) return shell.minimize(kMainWindowLabel);
  return {};
}

// Takes the application lock itself and keeps it until the take is finished.
std::expected<void, std::string> finish_mini_take_on_close(ShellContext& context) {
  auto studio = context.state.studio.lock();
  if (!studio) return std::unexpected(studio.error());
  return finish_mini_take(**studio);
}

// The take is finished before any window changes; if that fails, the mini window stays visible
// with its controls. Hiding comes last and the window is kept, so the next opening reuses it at
// its old position.
std::expected<void, std::string> close_mini_window(ShellContext& context) {
  if (auto forgotten = forget_background_error(context.state.studio); !forgotten) return forgotten;
  if (auto finished = finish_mini_take_on_close(context); !finished) return finished;
  if (auto focused = focus_main_window(context); !focused) return focused;
  if (context.shell.window_exists(kMiniWindowLabel)) return context.shell.hide(kMiniWindowLabel);
  return {};
}

std::expected<void, std::string> focus_main_window(ShellContext& context) {
  DesktopShell& shell = context.shell;
  // A missing "main" counts as success, so closing the mini window can still go on to hide it.
  if (!shell.window_exists(kMainWindowLabel)) return {};
  if (auto shown = shell.show(kMainWindowLabel); !shown) return shown;
  if (auto restored = shell.unminimize(kMainWindowLabel); !restored) return restored;
  return shell.set_focus(kMainWindowLabel);
}

// Both results are dropped on purpose, as the error has no other receiver here. The window is
// shown but not given the focus.
void emit_mini_error(ShellContext& context, std::string_view text) {
  DesktopShell& shell = context.shell;
  if (!shell.window_exists(kMiniWindowLabel)) return;
  (void)shell.emit(kMiniWindowLabel, kMiniErrorEvent, text);
  (void)shell.show(kMiniWindowLabel);
}

CommandReply floating_window(ShellContext& context, std::string_view action, std::string_view caller_label) {
  const std::optional<Outcome> outcome = floating_action(context, action, caller_label);
  if (!outcome) return std::unexpected(std::string(kUnknownAction));
  // `*outcome` is the action's own result, so this is a known action that failed.
  if (!*outcome) return std::unexpected(outcome->error());
  return std::string("null");
}

}  // namespace tonwick
