#pragma once

#include "mcp/cancel_flag.h"
#include "mcp/shared_stdout.h"
#include "transport/answer_memory.h"
#include "transport/bridge_folder.h"
#include "util/guarded.h"
#include "util/json.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tonwick::mcp {

// The JSON-RPC error code of every failed resource request.
inline constexpr std::int64_t kResourceError = -32000;

// The subscribed resource URIs, exactly as the client sent them, each with the
// "access_epoch" and "cursor" of the session's events that the last check saw,
// and the token of the application instance that answered it.
class SubscriptionTable {
 public:
  static constexpr std::size_t kMaxSubscriptions = 8;

  struct Seen {
    Json access_epoch;
    Json cursor;
    Json instance = nullptr;
  };

  // Stores or refreshes `uri`; false when 8 subscriptions are held (even for a URI among them).
  bool subscribe(const std::string& uri, Seen seen);
  void unsubscribe(const std::string& uri);
  std::vector<std::string> uris();

  // Runs `f(std::map<std::string, Seen>&)` under the table's lock.
  template <typename F>
  decltype(auto) with(F&& f) {
    return entries_.with(std::forward<F>(f));
  }

 private:
  Guarded<std::map<std::string, Seen>> entries_;
};

// The session id inside "tonwick://sessions/<id>/events" when <id> is a UUID in
// one of its usual text forms, exactly as written; "invalid_resource" otherwise.
std::expected<std::string, std::string> session_id_from_uri(std::string_view uri);

// {"mimeType": "application/json", "name": "Practice events", "uri": the session's events URI}
Json session_resource_entry(const Json& session);

struct ResourceContext {
  BridgeFolder& bridge;
  // Every bridge exchange of a resource request ends when the server stops.
  const CancelFlag& shutdown;
  SubscriptionTable& subscriptions;
  // Keeps the memory of the application's answer until the request is answered.
  AnswerHold* answer_memory = nullptr;
};

// The result of "resources/list", "resources/read", "resources/subscribe" or
// "resources/unsubscribe", or the error text to answer with kResourceError.
std::expected<Json, std::string> handle_resource_request(const ResourceContext& context, std::string_view method,
                                                         const Json& params);

// Every `interval` until the server stops: checks each subscribed session's
// events and sends "notifications/resources/updated" when its cursor moved.
// Subscriptions outlive the application: while it does not run they wait, and
// the first check that a new instance answers renews them (and tells of events
// that came meanwhile). A subscription whose session the application no longer
// shows, or whose access epoch changed while the same instance ran, is dropped,
// and the client is told with "notifications/resources/list_changed", so that
// it can list the resources and subscribe again.
void watch_subscriptions(BridgeFolder& bridge, std::chrono::milliseconds interval, const CancelFlag& shutdown,
                         SubscriptionTable& subscriptions, SharedStdout& out);

// Whether a failed exchange says nothing about the subscribed session: the
// application was not there, restarted or could not answer this once.
bool is_passing_failure(std::string_view error);

}  // namespace tonwick::mcp
