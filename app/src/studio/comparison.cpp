/*
 * Holds a set of takes to compare and plays them one at a time, singly or as a sequence. The
 * members live in studio.store, while the active id, the queue, its index and the sequence flag
 * live in studio. play_comparison fills that playback state, and step_comparison and the timed
 * advance_comparison_sequence move it on. Opening, playing and reordering check their arguments
 * first and call clear_comparison only then, so a refused request leaves the current comparison
 * alone.
 */
#include "studio/comparison.h"

#include "studio/snapshots.h"

#include <algorithm>

namespace tonwick {
namespace {

using Answer = std::expected<Json, std::string>;
using Status = std::expected<void, std::string>;
using TakeIds = std::vector<std::string>;

bool contains(const TakeIds& ids, std::string_view id) { return std::ranges::find(ids, id) != ids.end(); }

Answer open_comparison(Studio& studio, const Json& arguments) {
  const auto ids = parse_take_ids(studio, arguments, 2);
  if (!ids) return std::unexpected(ids.error());
  if (auto cleared = clear_comparison(studio); !cleared) return std::unexpected(cleared.error());
  studio.store.comparison_take_ids = *ids;
  studio.store.comparison_session_id.reset();
  return studio_view_answer();
}

struct PlayRequest {
  TakeIds ids;
  bool sequence;
};

// A "take_id" wins over a list and plays that take alone. Without either argument all members play
// in their order. A given "take_ids" list plays as a sequence, even when it holds one id.
std::expected<PlayRequest, std::string> play_request(const Studio& studio, const Json& arguments) {
  if (const auto one = string_member(arguments, "take_id")) return PlayRequest{{std::string(*one)}, false};
  if (find_member(arguments, "take_ids") == nullptr) return PlayRequest{studio.store.comparison_take_ids, true};
  auto ids = parse_take_ids(studio, arguments, 1);
  if (!ids) return std::unexpected(ids.error());
  return PlayRequest{std::move(*ids), true};
}

Answer play_comparison(Studio& studio, const Json& arguments) {
  auto request = play_request(studio, arguments);
  if (!request) return std::unexpected(request.error());
  const TakeIds& members = studio.store.comparison_take_ids;
  // The empty test is needed because all_of is true for an empty list and front() below requires
  // an element. The list is empty when no ids were given and no comparison is open.
  if (request->ids.empty() ||
      !std::ranges::all_of(request->ids, [&](const std::string& id) { return contains(members, id); })) {
    return std::unexpected("comparison_changed");
  }
  // All takes are looked up before anything is stopped, so one that has gone fails the request
  // without ending the current playback.
  for (const std::string& id : request->ids) {
    if (auto found = studio.store.find_recording(id, true); !found) return std::unexpected(found.error());
  }
  if (auto cleared = clear_comparison(studio); !cleared) return std::unexpected(cleared.error());
  const std::string first = request->ids.front();
  if (auto played = play_take_clip(studio, first, false); !played) return std::unexpected(played.error());
  // The playback state is written only once the first take has started; a failed start returns
  // above without marking a take active.
  studio.comparison_active_id = first;
  studio.comparison_queue = std::move(request->ids);
  studio.comparison_queue_index = 0;
  studio.sequence_playing = request->sequence;
  return studio_view_answer();
}

Answer reorder_comparison(Studio& studio, const Json& arguments) {
  const auto ids = parse_take_ids(studio, arguments, 2);
  if (!ids) return std::unexpected(ids.error());
  TakeIds wanted = *ids;
  TakeIds members = studio.store.comparison_take_ids;
  // Sorted copies are compared, so only the order may differ: for members A, B, C the request C,
  // A, B passes, and A, B is refused. The unsorted list is what gets stored.
  std::ranges::sort(wanted);
  std::ranges::sort(members);
  if (wanted != members) return std::unexpected("comparison_changed");
  if (auto cleared = clear_comparison(studio); !cleared) return std::unexpected(cleared.error());
  studio.store.comparison_take_ids = *ids;
  return studio_view_answer();
}

// Plays the take one step before (-1) or after (+1) the active one: in the queue
// while a sequence runs, otherwise among the comparison's members.
Status step_comparison(Studio& studio, int step) {
  // The queue can be a part of the members. With members A, B, C, D and the queue B, D, the step
  // after B is D while the sequence runs, and C once it has ended.
  const TakeIds& list = studio.sequence_playing ? studio.comparison_queue : studio.store.comparison_take_ids;
  if (!studio.comparison_active_id) return std::unexpected("comparison_not_playing");
  const auto found = std::ranges::find(list, *studio.comparison_active_id);
  if (found == list.end()) return std::unexpected("comparison_not_playing");
  const auto position = static_cast<std::size_t>(found - list.begin());
  // The position is unsigned, so 0 must be caught before one is subtracted. In a list of 3, "next"
  // at position 2 stops here because 2 + 1 equals the size.
  if ((step < 0 && position == 0) || (step > 0 && position + 1 == list.size())) {
    return std::unexpected("comparison_boundary");
  }
  const std::size_t target_position = step < 0 ? position - 1 : position + 1;
  const std::string target = list[target_position];
  if (auto played = play_take_clip(studio, target, false); !played) {
    // A take that cannot start ends the comparison's playback. The caller gets the playback error,
    // unless the clearing fails too, in which case that error is answered.
    if (auto cleared = clear_comparison(studio); !cleared) return cleared;
    return played;
  }
  studio.comparison_active_id = target;
  // The index follows the step so that the timed advance goes on from here: stepping from 0 to 1
  // makes the take at 2 the next one.
  if (studio.sequence_playing) studio.comparison_queue_index = target_position;
  return {};
}

Status pause_or_resume(Studio& studio, bool pause) {
  // The recorder may hold another clip by now, so its clip must match the active id before it is
  // paused or resumed.
  const LiveSnapshot recorder = studio.recorder.snapshot();
  if (!studio.comparison_active_id || !recorder.clip || recorder.clip->id != *studio.comparison_active_id) {
    return std::unexpected("comparison_not_playing");
  }
  return pause ? studio.recorder.pause_playback() : studio.recorder.resume_playback();
}

Answer control_comparison(Studio& studio, const Json& arguments) {
  // A missing action becomes the empty string and ends at the error below.
  const std::string_view action = string_member(arguments, "action").value_or("");
  if (action == "stop") return studio_view_answer_after(clear_comparison(studio));
  if (action == "next") return studio_view_answer_after(step_comparison(studio, +1));
  if (action == "previous") return studio_view_answer_after(step_comparison(studio, -1));
  if (action == "pause") return studio_view_answer_after(pause_or_resume(studio, true));
  if (action == "resume") return studio_view_answer_after(pause_or_resume(studio, false));
  return std::unexpected("invalid_comparison_action");
}

Answer close_comparison(Studio& studio) {
  if (auto cleared = clear_comparison(studio); !cleared) return std::unexpected(cleared.error());
  // The members are dropped only after the clearing succeeded, so a failed close can be tried
  // again.
  studio.store.comparison_take_ids.clear();
  studio.store.comparison_session_id.reset();
  return studio_view_answer();
}

}  // namespace

std::optional<Answer> answer_comparison_action(Studio& studio, std::string_view name, const Json& arguments,
                                               bool local) {
  if (!local) return std::nullopt;
  if (name == "local_compare" || name == "local_compare_update") return open_comparison(studio, arguments);
  if (name == "local_compare_play") return play_comparison(studio, arguments);
  if (name == "local_compare_reorder") return reorder_comparison(studio, arguments);
  if (name == "local_compare_control") return control_comparison(studio, arguments);
  if (name == "local_compare_close") return close_comparison(studio);
  return std::nullopt;
}

std::expected<std::vector<std::string>, std::string> parse_take_ids(const Studio& studio, const Json& arguments,
                                                                    std::size_t minimum) {
  const Json* given = find_member(arguments, "take_ids");
  if (given == nullptr || !given->is_array()) return std::unexpected("missing_take_ids");
  if (given->size() < minimum) return std::unexpected("need_two_takes");
  TakeIds ids;
  for (const Json& element : *given) {
    if (!element.is_string()) return std::unexpected("invalid_take_id");
    const auto& id = element.get_ref<const std::string&>();
    // Ids must be distinct because step_comparison finds its position by id: with a repeated one
    // it would find the first place each time and never get past the second.
    if (contains(ids, id)) return std::unexpected("duplicate_take_id");
    if (auto found = studio.store.find_recording(id, true); !found) return std::unexpected(found.error());
    ids.push_back(id);
  }
  return ids;
}

std::expected<void, std::string> advance_comparison_sequence(Studio& studio) {
  // An idle recorder is the sign that the current take has ended; until then repeated calls change
  // nothing.
  if (!studio.sequence_playing || studio.recorder.snapshot().phase != Phase::idle) return {};
  ++studio.comparison_queue_index;
  // With a queue of 2 the index goes from 0 to 1 and plays, then to 2 and ends the sequence. The
  // active id stays, so the user can still step from the last take.
  if (studio.comparison_queue_index >= studio.comparison_queue.size()) {
    studio.sequence_playing = false;
    return {};
  }
  const std::string next = studio.comparison_queue[studio.comparison_queue_index];
  if (auto played = play_take_clip(studio, next, false); !played) {
    if (auto cleared = clear_comparison(studio); !cleared) return cleared;
    // No user action is waiting for this error, so it is left in the studio's state instead of
    // being returned.
    studio.background_error = played.error();
    return {};
  }
  studio.comparison_active_id = next;
  return {};
}

}  // namespace tonwick
