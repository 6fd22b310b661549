/*
 * Records requests in place of launching anything. The three overrides fill the field that does
 * not apply with a placeholder and pass through record(), which stores the call and returns the
 * configured result under one mutex.
 */
#include "platform/opener/fake_opener.h"

namespace tonwick {

std::expected<void, std::string> FakeOpener::open(const std::filesystem::path& path) {
  return record(OpenerCall{OpenerCall::Kind::open, path, SettingsPage::sound});
}

std::expected<void, std::string> FakeOpener::reveal(const std::filesystem::path& file) {
  return record(OpenerCall{OpenerCall::Kind::reveal, file, SettingsPage::sound});
}

std::expected<void, std::string> FakeOpener::open_settings(SettingsPage page) {
  return record(OpenerCall{OpenerCall::Kind::settings, {}, page});
}

void FakeOpener::set_result(std::expected<void, std::string> result) {
  std::lock_guard lock(mutex_);
  result_ = std::move(result);
}

std::vector<OpenerCall> FakeOpener::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::expected<void, std::string> FakeOpener::record(OpenerCall call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
  // Returned as a copy, so one set_result() serves all later requests; until then the
  // default-constructed value means success.
  return result_;
}

}  // namespace tonwick
