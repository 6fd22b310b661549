/*
 * Turns the web UI's updater commands into calls of an UpdateService and its results into JSON
 * replies. A check stores its offer under a new id, a download takes that id and stores the
 * package under another, and an install takes the package out again. Checks, downloads and
 * installs run on worker threads, while bad arguments, closing and the failure report are answered
 * on the calling thread. The mutex guards the offers, the packages, the worker list, the failure
 * report and the busy flag, which admits one download or install at a time.
 */
#include "platform/updater/updater_commands.h"

#include "platform/updater/update_errors.h"
#include "util/json.h"

#include <atomic>

namespace tonwick {
namespace {

std::string argument_error(std::string_view command, std::string_view argument, std::string_view expected) {
  return "invalid args `" + std::string(argument) + "` for command `" + std::string(command) + "`: expected " +
         std::string(expected);
}

// A missing member and one that is no non-negative integer both give nothing, so callers answer
// the same argument error for either.
std::optional<std::uint64_t> id_member(const Json& args, std::string_view name) {
  const Json* member = find_member(args, name);
  return member != nullptr ? as_non_negative_integer(*member) : std::nullopt;
}

Json offer_json(std::uint64_t id, const UpdateOffer& offer) {
  Json answer = {{"rid", id},
                 {"currentVersion", offer.current_version},
                 {"version", offer.version},
                 {"date", offer.date ? Json(*offer.date) : Json(nullptr)},
                 {"rawJson", Json::object()}};
  // Without notes the member "body" is left out, whereas a missing date is sent as null.
  if (offer.notes) answer["body"] = *offer.notes;
  // Parses without exceptions: a description that is no valid JSON is discarded, and "rawJson"
  // stays the empty object.
  if (auto raw = Json::parse(offer.raw_description, nullptr, false); !raw.is_discarded()) answer["rawJson"] = raw;
  return answer;
}

std::string channel_message(std::string_view event, const Json& data = nullptr) {
  Json message = {{"event", event}};
  // Null means no data at all, as for "Finished". An empty object is not null, so "Started" with
  // an unknown length still carries "data": {}.
  if (!data.is_null()) message["data"] = data;
  return message.dump();
}

}  // namespace

UpdaterCommands::UpdaterCommands(std::shared_ptr<UpdateService> service, std::optional<FailedUpdate> failed)
    : service_(std::move(service)), failed_(std::move(failed)) {}

UpdaterCommands::~UpdaterCommands() {
  std::list<Worker> workers;
  {
    // The lock covers only the swap. Workers take the same mutex to store results and to clear
    // busy_, so joining them while holding it would never end.
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  // All are asked to stop before the first join, so that they wind down side by side and not one
  // after another.
  for (Worker& worker : workers) worker.thread.request_stop();
  // The threads join as the list goes.
}

bool UpdaterCommands::start(const CommandCall& call, CommandReplyFn reply, ChannelSend send) {
  if (call.command == "plugin:updater|check") {
    check(std::move(reply));
  } else if (call.command == "plugin:updater|download") {
    download(call, std::move(reply), std::move(send), false);
  } else if (call.command == "plugin:updater|download_and_install") {
    download(call, std::move(reply), std::move(send), true);
  } else if (call.command == "plugin:updater|install") {
    install(call, std::move(reply));
  } else if (call.command == "plugin:resources|close") {
    close(call, reply);
  } else if (call.command == "plugin:updater|failed_update") {
    report_failed_update(reply);
  } else {
    // The command belongs to someone else; the reply has not been called.
    return false;
  }
  return true;
}

void UpdaterCommands::run(std::function<void(std::stop_token)> work) {
  std::lock_guard lock(mutex_);
  // Dropping a worker joins its thread. That is brief even under the lock, because `done` is set
  // after the work has returned and no longer needs the mutex.
  workers_.remove_if([](const Worker& worker) { return worker.done->load(); });
  auto done = std::make_shared<std::atomic<bool>>(false);
  workers_.push_back(Worker{.thread = std::jthread([work = std::move(work), done](std::stop_token stop) {
                              work(std::move(stop));
                              done->store(true);
                            }),
                            .done = done});
}

void UpdaterCommands::check(CommandReplyFn reply) {
  run([this, reply = std::move(reply)](std::stop_token stop) {
    auto offered = service_->check(std::move(stop));
    if (!offered) return reply(std::unexpected(std::move(offered.error())));
    if (!*offered) return reply(CommandResult("null"));
    std::uint64_t id = 0;
    {
      std::lock_guard lock(mutex_);
      id = next_id_++;
      // Stored before the reply names the id, so that a download sent in answer to it finds the
      // offer.
      offers_.emplace(id, **offered);
    }
    reply(CommandResult(offer_json(id, **offered).dump()));
  });
}

std::expected<UpdaterCommands::Download, std::string> UpdaterCommands::begin_download(const CommandCall& call) {
  const auto channel = id_member(call.args, "onEvent");
  if (!channel) return std::unexpected(argument_error(call.command, "onEvent", "a message channel"));
  const auto id = id_member(call.args, "rid");
  if (!id) return std::unexpected(argument_error(call.command, "rid", "a resource id"));
  std::lock_guard lock(mutex_);
  const auto found = offers_.find(*id);
  if (found == offers_.end()) return std::unexpected("no update with the resource id " + std::to_string(*id));
  // Tested and set under one lock, so two commands arriving together cannot both pass. From here
  // on the work has to end in finish_work, or later downloads and installs would be refused.
  if (busy_) return std::unexpected(std::string("an update is being installed already"));
  busy_ = true;
  // The offer is copied, so closing its id during the download does not disturb the worker.
  return Download{.offer = found->second, .channel = *channel};
}

void UpdaterCommands::download(const CommandCall& call, CommandReplyFn reply, ChannelSend send, bool then_install) {
  auto begun = begin_download(call);
  if (!begun) return reply(std::unexpected(std::move(begun.error())));
  run([this, download = std::move(*begun), then_install, reply = std::move(reply),
       send = std::move(send)](std::stop_token stop) {
    const std::uint64_t channel = download.channel;
    const InstallProgress progress{
        .started =
            [&](std::optional<std::uint64_t> length) {
              send(channel, channel_message("Started", length ? Json{{"contentLength", *length}} : Json::object()));
            },
        .chunk = [&](std::uint64_t length) { send(channel, channel_message("Progress", {{"chunkLength", length}})); },
        .finished = [&] { send(channel, channel_message("Finished")); },
        .stop = std::move(stop)};
    auto downloaded = service_->download(download.offer, progress);
    if (downloaded && then_install) {
      auto installed = (*downloaded)->install();
      // Clears busy_ before the reply, since the web UI may send its next command as soon as it
      // has the answer. The package gets no id on this path and goes with the worker's local
      // variable.
      finish_work();
      return reply(installed ? CommandReply(CommandResult("null")) : std::unexpected(std::move(installed.error())));
    }
    std::uint64_t id = 0;
    if (downloaded) {
      std::lock_guard lock(mutex_);
      id = next_id_++;
      // Offers and packages draw their ids from the same counter, so an id never stands for one of
      // each: after offer 3 the next package may be 4, not 3.
      downloads_.emplace(id, std::move(*downloaded));
    }
    finish_work();
    if (!downloaded) return reply(std::unexpected(std::move(downloaded.error())));
    reply(CommandResult(std::to_string(id)));
  });
}

void UpdaterCommands::install(const CommandCall& call, CommandReplyFn reply) {
  const auto id = id_member(call.args, "rid");
  if (!id) return reply(std::unexpected(argument_error(call.command, "rid", "a resource id")));
  // Shared, not unique, because the worker's lambda goes into a std::function, which needs a
  // copyable callable.
  std::shared_ptr<DownloadedUpdate> package;
  {
    std::lock_guard lock(mutex_);
    const auto found = downloads_.find(*id);
    if (found == downloads_.end()) {
      return reply(std::unexpected("no downloaded update with the resource id " + std::to_string(*id)));
    }
    // Refused before the package is taken out, so its id stays valid for another try.
    if (busy_) return reply(std::unexpected(std::string("an update is being installed already")));
    busy_ = true;
    package = std::move(found->second);
    // From here the worker alone owns the package: closing the id no longer reaches it, and a
    // failed install means downloading again.
    downloads_.erase(found);
  }
  run([this, package = std::move(package), reply = std::move(reply)](std::stop_token) {
    auto installed = package->install();
    finish_work();
    if (!installed) return reply(std::unexpected(std::move(installed.error())));
    reply(CommandResult("null"));
  });
}

void UpdaterCommands::finish_work() {
  std::lock_guard lock(mutex_);
  busy_ = false;
}

void UpdaterCommands::close(const CommandCall& call, const CommandReplyFn& reply) {
  const auto id = id_member(call.args, "rid");
  if (!id) return reply(std::unexpected(argument_error("plugin:resources|close", "rid", "a resource id")));
  {
    std::lock_guard lock(mutex_);
    // The id may name either kind, so both maps are tried; an unknown id removes nothing and is
    // still answered with null.
    offers_.erase(*id);
    downloads_.erase(*id);
  }
  reply(CommandResult("null"));
}

void UpdaterCommands::report_failed_update(const CommandReplyFn& reply) {
  std::optional<FailedUpdate> failed;
  {
    std::lock_guard lock(mutex_);
    // Takes the report out, so it is told once: a second call, as after a reload of the page, gets
    // null.
    failed.swap(failed_);
  }
  if (!failed) return reply(CommandResult("null"));
  // Without a reason the bare code is sent, with no ": " after it; otherwise the text reads
  // "update_rolled_back: the new version ended before it showed its window", for example.
  const std::string error =
      failed->reason.empty() ? std::string(kUpdateRolledBack) : update_error(kUpdateRolledBack, failed->reason);
  reply(CommandResult(Json{{"version", failed->version}, {"error", error}}.dump()));
}

}  // namespace tonwick
