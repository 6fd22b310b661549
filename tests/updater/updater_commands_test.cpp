/*
 * Sends UpdaterCommands the commands a window would send and compares the replies and channel
 * messages with exact values. A ScriptedService takes the updater's place: a test sets its
 * results, calls a command, then reads what the service noted. Offers and downloaded packages are
 * named by resource ids from one sequence, so with a fresh fixture the first offer is 1 and the
 * package downloaded from it is 2. An offer has to come from a check before it can be downloaded
 * or installed.
 */
#include "platform/updater/updater_commands.h"

#include "util/json_reader.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

namespace tonwick {
namespace {

// An updater that offers what the test says, reports a download of two chunks
// and notes the version it installs.
class ScriptedService final : public UpdateService {
 public:
  class Package final : public DownloadedUpdate {
   public:
    // Keeps a reference to the service, which must therefore outlive the package, but its own copy
    // of the version.
    Package(ScriptedService& service, std::string version) : service_(service), version_(std::move(version)) {}
    std::expected<void, std::string> install() override {
      // Noted before the result is returned, so a failed install leaves its version here too; an
      // empty `installed_version` means that no install was reached.
      service_.installed_version = version_;
      return service_.install_result;
    }

   private:
    ScriptedService& service_;
    std::string version_;
  };

  std::expected<std::optional<UpdateOffer>, std::string> check(std::stop_token) override { return offer; }
  std::expected<std::unique_ptr<DownloadedUpdate>, std::string> download(const UpdateOffer& downloading,
                                                                         const InstallProgress& progress) override {
    // Blocks the download until the test releases it. Without a `hold` the download runs straight
    // through.
    if (hold) hold->wait();
    // No length is given, which is why the "Started" message carries empty data.
    progress.started(std::nullopt);
    progress.chunk(3);
    progress.chunk(4);
    progress.finished();
    // The error is looked at only after the full progress was reported, so a download that fails
    // still reports both chunks and its end.
    if (!download_result) return std::unexpected(download_result.error());
    return std::make_unique<Package>(*this, downloading.version);
  }

  // The outer layer tells whether the check worked, the inner one whether there is an update. The
  // default is a check that worked and found nothing.
  std::expected<std::optional<UpdateOffer>, std::string> offer = std::nullopt;
  std::expected<void, std::string> download_result;
  std::expected<void, std::string> install_result;
  std::string installed_version;
  std::optional<std::shared_future<void>> hold;
};

class UpdaterCommandsTest : public ::testing::Test {
 protected:
  // Turns the asynchronous command into a plain call: the reply handler fulfils the promise and
  // get() waits for it, whichever thread answers. Only for commands that UpdaterCommands takes,
  // since it expects start() to return true.
  CommandReply call(const std::string& command, Json args = Json::object()) {
    std::promise<CommandReply> answered;
    auto answer = answered.get_future();
    const bool started = commands_.start(
        CommandCall{.command = command, .args = std::move(args), .window_label = "main"},
        [&answered](CommandReply reply) { answered.set_value(std::move(reply)); },
        [this](std::uint64_t channel, std::string message) {
          // An install goes on after start() has returned, so messages can arrive on a thread
          // other than the test's.
          std::lock_guard lock(mutex_);
          messages_.push_back(std::to_string(channel) + " " + message);
        });
    EXPECT_TRUE(started) << command;
    return answer.get();
  }

  std::shared_ptr<ScriptedService> service_ = std::make_shared<ScriptedService>();
  std::mutex mutex_;
  std::vector<std::string> messages_;
  // Declared last, so it is destroyed first, while the mutex, the messages and the service that
  // its callbacks use still exist.
  UpdaterCommands commands_{service_};
};

UpdateOffer offer_of(std::string version) {
  return UpdateOffer{.current_version = "0.7.0", .version = std::move(version), .date = "2025-05-01",
                     .notes = "notes", .raw_description = R"({"version":"0.8.0"})"};
}

// A check has three outcomes: null for no update, an object for an offer and an error with the
// service's own text. The null reply uses up no resource id, so the offer after it is still number
// 1.
TEST_F(UpdaterCommandsTest, AnswersACheckWithNullOrTheOffer) {
  EXPECT_EQ(call("plugin:updater|check"), "null");
  service_->offer = offer_of("0.8.0");
  const auto offered = call("plugin:updater|check");
  ASSERT_TRUE(offered);
  // Both sides are parsed, so values are compared and not their spelling. The raw description, a
  // string in the offer, has to come back as a nested object.
  EXPECT_EQ(parse_json(offered->text()).value(),
            parse_json(R"({"rid":1,"currentVersion":"0.7.0","version":"0.8.0","date":"2025-05-01",)"
                       R"("body":"notes","rawJson":{"version":"0.8.0"}})")
                .value());
  service_->offer = std::unexpected(std::string("no route to host"));
  EXPECT_EQ(call("plugin:updater|check"), std::unexpected(std::string("no route to host")));
}

TEST_F(UpdaterCommandsTest, InstallsTheOfferOfItsResourceIdWithProgressOnTheChannel) {
  service_->offer = offer_of("0.8.0");
  ASSERT_TRUE(call("plugin:updater|check"));
  EXPECT_EQ(call("plugin:updater|download_and_install", {{"onEvent", 7}, {"rid", 1}}), "null");
  EXPECT_EQ(service_->installed_version, "0.8.0");
  // One message for each progress call of the service, in order. The number in front is the
  // channel, 7, and not the resource id, 1.
  EXPECT_EQ(messages_, (std::vector<std::string>{R"(7 {"data":{},"event":"Started"})",
                                                 R"(7 {"data":{"chunkLength":3},"event":"Progress"})",
                                                 R"(7 {"data":{"chunkLength":4},"event":"Progress"})",
                                                 R"(7 {"event":"Finished"})"}));
}

TEST_F(UpdaterCommandsTest, RefusesAnInstallWithoutAHeldOffer) {
  service_->offer = offer_of("0.8.0");
  ASSERT_TRUE(call("plugin:updater|check"));
  EXPECT_EQ(call("plugin:resources|close", {{"rid", 1}}), "null");
  EXPECT_EQ(call("plugin:updater|download_and_install", {{"onEvent", 1}, {"rid", 1}}),
            std::unexpected(std::string("no update with the resource id 1")));
  // The offer is gone here as well, yet the reply names the missing channel: arguments are checked
  // before the offer is looked up.
  EXPECT_EQ(call("plugin:updater|download_and_install", {{"rid", 1}}),
            std::unexpected(std::string(
                "invalid args `onEvent` for command `plugin:updater|download_and_install`: expected a message channel")));
  EXPECT_TRUE(service_->installed_version.empty());
}

TEST_F(UpdaterCommandsTest, InstallsOneUpdateAtATime) {
  service_->offer = offer_of("0.8.0");
  ASSERT_TRUE(call("plugin:updater|check"));
  std::promise<void> release;
  service_->hold = release.get_future().share();
  std::promise<CommandReply> first;
  // Started directly, because call() would wait for a reply that cannot come before the release.
  // The test relies on start() returning while the install is still waiting.
  commands_.start(CommandCall{.command = "plugin:updater|download_and_install",
                              .args = {{"onEvent", 1}, {"rid", 1}},
                              .window_label = "main"},
                  [&first](CommandReply reply) { first.set_value(std::move(reply)); },
                  [](std::uint64_t, std::string) {});
  // The first install waits in the service until released; a second is refused meanwhile.
  EXPECT_EQ(call("plugin:updater|download_and_install", {{"onEvent", 2}, {"rid", 1}}),
            std::unexpected(std::string("an update is being installed already")));
  release.set_value();
  EXPECT_EQ(first.get_future().get(), "null");
}

TEST_F(UpdaterCommandsTest, DownloadsThenInstallsByTheDownloadsResourceId) {
  service_->offer = offer_of("0.8.0");
  ASSERT_TRUE(call("plugin:updater|check"));
  // The reply is the id of the downloaded package. The offer keeps id 1, so the package gets 2.
  EXPECT_EQ(call("plugin:updater|download", {{"onEvent", 7}, {"rid", 1}}), "2");
  EXPECT_EQ(messages_.size(), 4u);
  EXPECT_TRUE(service_->installed_version.empty());
  // Id 1 exists but names an offer, not a package, so install refuses it.
  EXPECT_EQ(call("plugin:updater|install", {{"rid", 1}}),
            std::unexpected(std::string("no downloaded update with the resource id 1")));
  EXPECT_EQ(call("plugin:updater|install", {{"rid", 2}}), "null");
  EXPECT_EQ(service_->installed_version, "0.8.0");
  // A downloaded package installs once.
  EXPECT_EQ(call("plugin:updater|install", {{"rid", 2}}),
            std::unexpected(std::string("no downloaded update with the resource id 2")));
}

TEST_F(UpdaterCommandsTest, AnswersTheErrorsOfADownloadAndOfAnInstall) {
  service_->offer = offer_of("0.8.0");
  ASSERT_TRUE(call("plugin:updater|check"));
  service_->download_result = std::unexpected(std::string("the signature does not match"));
  EXPECT_EQ(call("plugin:updater|download", {{"onEvent", 1}, {"rid", 1}}),
            std::unexpected(std::string("the signature does not match")));
  service_->download_result = {};
  service_->install_result = std::unexpected(std::string("disk full"));
  // The failed download used up no id, so this one gets 2.
  EXPECT_EQ(call("plugin:updater|download", {{"onEvent", 1}, {"rid", 1}}), "2");
  EXPECT_EQ(call("plugin:updater|install", {{"rid", 2}}), std::unexpected(std::string("disk full")));
  // Neither failure leaves the updater busy.
  service_->install_result = {};
  // The offer with id 1 has survived a failed download, a good download and a failed install, and
  // can still be installed.
  EXPECT_EQ(call("plugin:updater|download_and_install", {{"onEvent", 1}, {"rid", 1}}), "null");
}

TEST_F(UpdaterCommandsTest, ForgetsADownloadedPackageThatIsClosed) {
  service_->offer = offer_of("0.8.0");
  ASSERT_TRUE(call("plugin:updater|check"));
  EXPECT_EQ(call("plugin:updater|download", {{"onEvent", 1}, {"rid", 1}}), "2");
  EXPECT_EQ(call("plugin:resources|close", {{"rid", 2}}), "null");
  EXPECT_EQ(call("plugin:updater|install", {{"rid", 2}}),
            std::unexpected(std::string("no downloaded update with the resource id 2")));
  EXPECT_TRUE(service_->installed_version.empty());
}

TEST(UpdaterCommandsReport, TellsOnceOfAnUpdateThatWasPutBack) {
  // Made here and not taken from the fixture, whose commands are built without a failed update.
  UpdaterCommands commands(std::make_shared<ScriptedService>(),
                           FailedUpdate{.version = "0.8.0", .reason = "the new version ended before it showed its window"});
  const auto ask = [&commands] {
    std::promise<CommandReply> answered;
    commands.start(CommandCall{.command = "plugin:updater|failed_update", .args = Json::object(), .window_label = "main"},
                   [&answered](CommandReply reply) { answered.set_value(std::move(reply)); },
                   [](std::uint64_t, std::string) {});
    return answered.get_future().get();
  };
  const auto reported = ask();
  ASSERT_TRUE(reported);
  EXPECT_EQ(parse_json(reported->text()).value(),
            parse_json(R"({"version":"0.8.0","error":"update_rolled_back: the new version ended before it showed its window"})")
                .value());
  // The first answer used up the report.
  EXPECT_EQ(ask(), "null");
}

TEST_F(UpdaterCommandsTest, LeavesOtherCommandsToTheShell) {
  // A false return tells the caller that the command is not the updater's.
  const CommandCall version{.command = "plugin:app|version", .args = Json::object(), .window_label = "main"};
  EXPECT_FALSE(commands_.start(version, [](CommandReply) {}, [](std::uint64_t, std::string) {}));
}

}  // namespace
}  // namespace tonwick
