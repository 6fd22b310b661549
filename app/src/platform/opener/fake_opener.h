#pragma once

#include "platform/opener/opener.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tonwick {

// One request that the code under test made.
struct OpenerCall {
  enum class Kind { open, reveal, settings };
  Kind kind = Kind::open;
  std::filesystem::path path;        // open and reveal
  SettingsPage page = SettingsPage::sound;  // settings

  bool operator==(const OpenerCall&) const = default;
};

// An opener that opens nothing: it records every request and answers `result`.
class FakeOpener final : public Opener {
 public:
  std::expected<void, std::string> open(const std::filesystem::path& path) override;
  std::expected<void, std::string> reveal(const std::filesystem::path& file) override;
  std::expected<void, std::string> open_settings(SettingsPage page) override;

  // What every later request answers.
  void set_result(std::expected<void, std::string> result);
  std::vector<OpenerCall> calls() const;

 private:
  std::expected<void, std::string> record(OpenerCall call);

  mutable std::mutex mutex_;
  std::expected<void, std::string> result_;
  std::vector<OpenerCall> calls_;
};

}  // namespace tonwick
