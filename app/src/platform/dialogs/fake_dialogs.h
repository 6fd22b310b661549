#pragma once

#include "platform/dialogs/dialogs.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tonwick {

// One dialog that the code under test asked for.
struct DialogRequest {
  enum class Kind { open, save, folder };
  Kind kind = Kind::open;
  FileFilter filter;
  std::string proposed_name;                         // save dialogs only
  std::optional<std::filesystem::path> start_folder;  // folder pickers only
};

// Dialogs answered by the test. Each dialog takes the next scripted step:
// an answer given at once, or "held": the dialog stays open, blocking the
// code under test, until the test answers it from its own thread. With
// nothing scripted a dialog is cancelled. Every dialog is recorded.
class FakeDialogs final : public Dialogs {
 public:
  DialogAnswer open_file(const FileFilter& filter) override;
  DialogAnswer save_file(const FileFilter& filter, std::string_view proposed_name) override;
  DialogAnswer pick_folder(const std::optional<std::filesystem::path>& start_folder) override;
  // Cancels the held dialog, if one is open; counted by dismissals().
  void dismiss_all() override;

  // The next dialog answers `answer` at once (a path, std::nullopt for cancel, or an error text).
  void queue_answer(DialogAnswer answer);
  // The next dialog stays open until answer_held() is called.
  void queue_held();

  // Waits until a held dialog is open; false when none opened within `timeout`.
  bool wait_until_held(std::chrono::milliseconds timeout) const;
  // Closes the held dialog with `answer`; false when no dialog is held open.
  bool answer_held(DialogAnswer answer);

  std::vector<DialogRequest> requests() const;
  int dismissals() const;

 private:
  DialogAnswer show(DialogRequest request);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<std::optional<DialogAnswer>> script_;  // std::nullopt: held
  std::vector<DialogRequest> requests_;
  bool held_open_ = false;
  int dismissals_ = 0;
  std::optional<DialogAnswer> held_answer_;
};

}  // namespace tonwick
