/*
 * Finds a call's command in a constant table and starts the matching function, which reads the
 * arguments on the calling thread and queues the work. The work goes either to the studio lane or
 * to the task pool of the context, and its reply travels inside the queued job as a PendingReply,
 * so the page gets an answer even when the job throws or is destroyed unrun. Only an operation
 * that needs a file crosses between the two: lane, task, lane. Jobs hold the context or its state
 * by reference, so the context must outlive them.
 */
#include "shell/command_table.h"

#include "shell/backup_command.h"
#include "shell/blocking_job.h"
#include "shell/command_args.h"
#include "shell/mini_window.h"
#include "shell/monitor_commands.h"
#include "shell/pitch_commands.h"
#include "shell/studio_commands.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tonwick {
namespace {

// A reply that is answered exactly once: by its body, or, when the body threw
// or its work was dropped before it ran, with `fallback`.
class PendingReply {
 public:
  // `fallback` is kept as a view, so its text must live until the job that carries this reply is
  // gone.
  PendingReply(CommandReplyFn reply, std::string_view fallback) : reply_(std::move(reply)), fallback_(fallback) {}
  // The exchange empties the source explicitly, so that the destructor of the moved-from object
  // finds no reply and does not answer a second time.
  PendingReply(PendingReply&& other) noexcept
      : reply_(std::exchange(other.reply_, nullptr)), fallback_(other.fallback_) {}
  // Assigning over a reply that is still pending would lose it, so a reply changes hands by
  // construction only.
  PendingReply& operator=(PendingReply&&) = delete;
  // Finds a reply only if `answer` was never entered. An exception leaving a destructor would end
  // the program, so one thrown while building or sending the fallback stops here.
  ~PendingReply() {
    if (!reply_) return;
    try {
      answer(std::unexpected(std::string(fallback_)));
    } catch (...) {  // nothing is left to tell
    }
  }

  // Empties `reply_` before the call, so a callback that throws is not called again by the
  // destructor. Call it at most once: afterwards there is no function left to call.
  void answer(CommandReply value) { std::exchange(reply_, nullptr)(std::move(value)); }

 private:
  CommandReplyFn reply_;
  std::string_view fallback_;
};

// Runs `body` (answering a CommandReply) on `pool` and answers with its result.
template <typename Body>
void answer_on(BlockingPool& pool, CommandReplyFn reply, std::string_view fallback, Body body) {
  (void)pool.submit([pending = PendingReply(std::move(reply), fallback), body = std::move(body)]() mutable {
    // The body runs before `answer` is entered. If it throws, `pending` still holds the reply, and
    // the fallback goes out when the job is destroyed.
    pending.answer(body());
  });
}

// The studio lane keeps the synchronous commands in arrival order (a press before its release).
template <typename Body>
void on_studio_lane(ShellContext& context, CommandReplyFn reply, Body body,
                    std::string_view fallback = kPoisonedLockError) {
  answer_on(context.studio_lane, std::move(reply), fallback, std::move(body));
}

template <typename Body>
void as_task(ShellContext& context, CommandReplyFn reply, std::string_view fallback, Body body) {
  // There is no default fallback here: the caller names the error that stands for its kind of
  // work.
  answer_on(context.tasks, std::move(reply), fallback, std::move(body));
}

// The first argument error, in the order the arguments were read.
template <typename... Results>
std::optional<std::string> first_error(const Results&... results) {
  // The comma fold visits the results from left to right and the `!error` test keeps the earliest
  // failure: for a good result, then failures A and B, the answer is A. Nothing means that every
  // result may be dereferenced.
  std::optional<std::string> error;
  const auto note = [&error](const auto& result) {
    if (!error && !result) error = result.error();
  };
  (note(results), ...);
  return error;
}

// Answers on the calling thread, before anything is queued. The reply must not have been moved
// into a job yet.
void answer_error(CommandReplyFn& reply, std::string error) { reply(std::unexpected(std::move(error))); }

// An operation that asks the user for a file: the question on the studio lane,
// the dialog on a task's thread without the application lock, so that a dialog
// left open holds up neither the lane nor the lock, then the operation with the
// answer on the studio lane again.
void operate_with_file_choice(ShellContext& context, std::string name, Json args, CommandReplyFn reply) {
  // The last hop, called on the task's thread once the dialog has closed. It captures nothing but
  // a reference to the context, so the jobs can carry copies of it after the enclosing function
  // has returned.
  const auto answer_chosen = [&context](PendingReply pending, std::string name, Json args, DialogAnswer chosen) {
    if (!chosen) return pending.answer(std::unexpected(std::move(chosen.error())));
    (void)context.studio_lane.submit([&context, pending = std::move(pending), name = std::move(name),
                                      args = std::move(args), chosen = std::move(*chosen)]() mutable {
      pending.answer(chosen_file_command(context.state, name, args, chosen));
    });
  };
  // Wrapped before the first submission and then moved from job to job, so a job dropped at any of
  // the three hops still leads to an answer.
  PendingReply pending(std::move(reply), kPoisonedLockError);
  (void)context.studio_lane.submit([&context, answer_chosen, pending = std::move(pending), name = std::move(name),
                                    args = std::move(args)]() mutable {
    auto question = file_question_command(context.state, name, args);
    // An error in preparing the question ends the operation here, and no dialog opens.
    if (!question) return pending.answer(std::unexpected(std::move(question.error())));
    (void)context.tasks.submit([&context, answer_chosen, pending = std::move(pending), name = std::move(name),
                                args = std::move(args), question = std::move(*question)]() mutable {
      // Blocks this task's thread until the dialog is answered. If it throws, the reply is owned
      // either by this job or by the call's parameter, and the destructor of that owner answers.
      answer_chosen(std::move(pending), std::move(name), std::move(args), ask_user(context.dialogs, question));
    });
  });
}

void operate(ShellContext& context, CommandCall call, CommandReplyFn reply) {
  auto name = string_argument(call, "name");
  auto args = json_argument(call, "args");
  // Both results are checked before either is dereferenced below; when both are bad, the error of
  // "name" is the one reported.
  if (auto error = first_error(name, args)) return answer_error(reply, std::move(*error));
  // Operations that need a file must not wait for the user on the lane, so they take the route of
  // three jobs; the rest run as a single lane job.
  if (asks_for_file(*name)) {
    return operate_with_file_choice(context, std::move(*name), std::move(*args), std::move(reply));
  }
  on_studio_lane(context, std::move(reply), [&context, name = std::move(*name), args = std::move(*args)] {
    return operate_command(context, name, args);
  });
}

void overview(ShellContext& context, CommandCall, CommandReplyFn reply) {
  on_studio_lane(context, std::move(reply), [&state = context.state] { return overview_command(state); });
}

void live_snapshot(ShellContext& context, CommandCall, CommandReplyFn reply) {
  on_studio_lane(context, std::move(reply), [&state = context.state] { return live_snapshot_command(state); });
}

void record_action(ShellContext& context, CommandCall call, CommandReplyFn reply) {
  auto action = string_argument(call, "action");
  if (!action) return answer_error(reply, action.error());
  on_studio_lane(context, std::move(reply), [&state = context.state, action = std::move(*action)] {
    return record_action_command(state, action);
  });
}

void mini_record_action(ShellContext& context, CommandCall call, CommandReplyFn reply) {
  auto action = string_argument(call, "action");
  if (!action) return answer_error(reply, action.error());
  on_studio_lane(context, std::move(reply),
                 [&state = context.state, action = std::move(*action), caller = std::move(call.window_label)] {
                   return mini_record_action_command(state, action, caller);
                 });
}

// Queued on the lane like the other studio commands, but a dropped or throwing job answers with
// the pitch family's code in place of the lane's default.
void voice_pitch_live(ShellContext& context, CommandCall, CommandReplyFn reply) {
  on_studio_lane(
      context, std::move(reply), [&state = context.state] { return voice_pitch_live_command(state); },
      unavailable_code(JobFamily::pitch));
}

// Runs as a task, so it has no fixed order relative to the record actions queued on the studio
// lane.
void floating_window_task(ShellContext& context, CommandCall call, CommandReplyFn reply) {
  auto action = string_argument(call, "action");
  if (!action) return answer_error(reply, action.error());
  as_task(context, std::move(reply), kPoisonedLockError,
          [&context, action = std::move(*action), caller = std::move(call.window_label)] {
            return floating_window(context, action, caller);
          });
}

// Being constexpr, these views refer to static text, which meets the lifetime that PendingReply
// needs for its fallback.
constexpr std::string_view kMonitorFailed = unavailable_code(JobFamily::monitor);
constexpr std::string_view kPitchFailed = unavailable_code(JobFamily::pitch);
constexpr std::string_view kBackupFailed = unavailable_code(JobFamily::backup);

void mic_monitor_devices(ShellContext& context, CommandCall, CommandReplyFn reply) {
  as_task(context, std::move(reply), kMonitorFailed, [&context] { return mic_monitor_devices_command(context); });
}

void test_audio_device(ShellContext& context, CommandCall call, CommandReplyFn reply) {
  auto direction = direction_argument(call, "direction");
  auto device_id = string_argument(call, "deviceId");
  // The arguments are listed in the order they were read, so a bad "direction" is reported ahead
  // of a bad "deviceId".
  if (auto error = first_error(direction, device_id)) return answer_error(reply, std::move(*error));
  as_task(context, std::move(reply), kMonitorFailed,
          [&context, direction = *direction, device_id = std::move(*device_id),
           caller = std::move(call.window_label)]() mutable {
            // The lambda is mutable so that the body can give its string away; that suits a job
            // whose body runs once.
            return test_audio_device_command(context, direction, std::move(device_id), caller);
          });
}

void mic_monitor_status(ShellContext& context, CommandCall, CommandReplyFn reply) {
  as_task(context, std::move(reply), kMonitorFailed, [&context] { return mic_monitor_status_command(context); });
}

void set_mic_monitor(ShellContext& context, CommandCall call, CommandReplyFn reply) {
  auto enabled = bool_argument(call, "enabled");
  auto input_id = string_argument(call, "inputId");
  auto output_id = string_argument(call, "outputId");
  // One bad argument stops the call before any monitor work is queued.
  if (auto error = first_error(enabled, input_id, output_id)) return answer_error(reply, std::move(*error));
  as_task(context, std::move(reply), kMonitorFailed,
          [&context, enabled = *enabled, input_id = std::move(*input_id), output_id = std::move(*output_id),
           caller = std::move(call.window_label)]() mutable {
            return set_mic_monitor_command(context, enabled, std::move(input_id), std::move(output_id),
                                           std::move(caller));
          });
}

void voice_pitch_monitor_live(ShellContext& context, CommandCall, CommandReplyFn reply) {
  as_task(context, std::move(reply), kPitchFailed, [&context] { return voice_pitch_monitor_live_command(context); });
}

void set_voice_pitch_monitor(ShellContext& context, CommandCall call, CommandReplyFn reply) {
  auto enabled = bool_argument(call, "enabled");
  auto input_id = string_argument(call, "inputId");
  if (auto error = first_error(enabled, input_id)) return answer_error(reply, std::move(*error));
  as_task(context, std::move(reply), kPitchFailed,
          [&context, enabled = *enabled, input_id = std::move(*input_id),
           caller = std::move(call.window_label)]() mutable {
            return set_voice_pitch_monitor_command(context, enabled, std::move(input_id), std::move(caller));
          });
}

void analyze_voice_pitch(ShellContext& context, CommandCall call, CommandReplyFn reply) {
  auto take_id = string_argument(call, "takeId");
  if (!take_id) return answer_error(reply, take_id.error());
  // The take is analysed on a task, so a long analysis does not hold up the studio lane.
  as_task(context, std::move(reply), kPitchFailed, [&context, take_id = std::move(*take_id)]() mutable {
    return analyze_voice_pitch_command(context, std::move(take_id));
  });
}

void backup_recordings(ShellContext& context, CommandCall call, CommandReplyFn reply) {
  // Reads no arguments; the label of the calling window is all that the job takes from the call.
  as_task(context, std::move(reply), kBackupFailed, [&context, caller = std::move(call.window_label)] {
    return backup_recordings_command(context, caller);
  });
}

// Plain function pointers keep the table a compile-time constant.
struct CommandEntry {
  std::string_view name;
  void (*start)(ShellContext&, CommandCall, CommandReplyFn);
};

// The size must match the number of rows: an extra row does not compile, while a missing one would
// leave an entry with an empty name and a null function. Names must be unique, because the first
// match wins.
constexpr std::array<CommandEntry, 15> kCommands{{
    {"operate", operate},
    {"overview", overview},
    {"live_snapshot", live_snapshot},
    {"record_action", record_action},
    {"mini_record_action", mini_record_action},
    {"voice_pitch_live", voice_pitch_live},
    {"floating_window", floating_window_task},
    {"mic_monitor_devices", mic_monitor_devices},
    {"test_audio_device", test_audio_device},
    {"mic_monitor_status", mic_monitor_status},
    {"set_mic_monitor", set_mic_monitor},
    {"voice_pitch_monitor_live", voice_pitch_monitor_live},
    {"set_voice_pitch_monitor", set_voice_pitch_monitor},
    {"analyze_voice_pitch", analyze_voice_pitch},
    {"backup_recordings", backup_recordings},
}};

}  // namespace

// Returns true as soon as a command has been started, which may be long before its reply is
// called. On false the reply was never called.
bool invoke_command(ShellContext& context, CommandCall call, CommandReplyFn reply) {
  for (const CommandEntry& entry : kCommands) {
    if (entry.name == call.command) {
      // `call` and `reply` are moved away here, so the loop must not go on to another entry.
      entry.start(context, std::move(call), std::move(reply));
      return true;
    }
  }
  return false;
}

}  // namespace tonwick
