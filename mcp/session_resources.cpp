/*
 * Lists practice sessions as MCP resources, reads their events and tells the client when a
 * subscribed session has moved on. A request enters at handle_resource_request, which gets the
 * session id from the URI and asks the application over the bridge. Subscribing stores the epoch,
 * cursor and instance token seen at that moment; watch_subscriptions later compares newer answers
 * with them. The SubscriptionTable is the state that both sides share, and bridge exchanges run
 * outside its lock, so a slow application does not hold up a subscribe or unsubscribe.
 */
#include "mcp/session_resources.h"

#include "transport/bridge_client.h"
#include "transport/bridge_protocol.h"
#include "util/ascii.h"
#include "util/json_writer.h"
#include "util/uuid.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

namespace tonwick::mcp {
namespace {

constexpr std::string_view kUriPrefix = "tonwick://sessions/";
constexpr std::string_view kUriSuffix = "/events";
constexpr std::uint64_t kReadBackEvents = 20;

// A UUID in one of its usual text forms; the URN prefix may come in any letter case.
bool is_uuid_text(std::string_view text) {
  constexpr std::string_view kUrnPrefix = "urn:uuid:";
  if (text.size() > kUrnPrefix.size() && equal_ignoring_ascii_case(text.substr(0, kUrnPrefix.size()), kUrnPrefix)) {
    // The prefix is put back in lower case while the rest stays as written, so "URN:UUID:"
    // followed by an id reaches parse_uuid as "urn:uuid:" and the same id.
    return parse_uuid(std::string(kUrnPrefix).append(text.substr(kUrnPrefix.size()))).has_value();
  }
  return parse_uuid(text).has_value();
}

// Without a "uri" the result is empty text: session_id_from_uri refuses it as too short, and
// unsubscribing finds no such entry.
std::string uri_of(const Json& params) { return std::string(string_member(params, "uri").value_or("")); }

// Both exchanges of a read use the same hold, so the first answer must be destroyed before the
// second call.
std::expected<Json, std::string> practice_events(const ResourceContext& context, Json arguments) {
  return bridge_request(context.bridge, "get_practice_events", arguments, context.shutdown.token(),
                        {.hold = context.answer_memory});
}

// The token of the application instance that runs now; null when none runs.
Json running_instance(BridgeFolder& bridge) {
  const auto status = read_bridge_status(bridge);
  // A status without a token also gives null, which check_subscription treats like an application
  // that is not running.
  return status ? member_or_null(*status, "token") : Json();
}

// After one of these codes the session may well still exist, so its subscription is kept. Another
// well-formed code drops the subscription.
constexpr std::array<std::string_view, 7> kPassingFailures = {
    kAppUnavailable, kExpiredRequest, kRequestLost, kRequestTimeout, kCancelled, kAnswerNotWritten, kAnswerTooLarge};

bool is_error_code(std::string_view code) {
  const auto is_code_character = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; };
  // The test for empty text is needed because all_of is true for an empty range.
  return !code.empty() && std::ranges::all_of(code, is_code_character);
}

// The cursor text as an unsigned decimal number ("+" allowed), or 0.
std::uint64_t cursor_number(const Json& answer) {
  std::string_view text = string_member(answer, "cursor").value_or("0");
  // from_chars takes no leading plus sign, so one is removed here: "+57" gives 57, while "++5"
  // still fails and gives 0.
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Comparing `end` refuses trailing characters such as "57x", and `error` covers overflow and
  // text without digits. All of these read as 0, the start of the events.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

std::expected<Json, std::string> list_resources(const ResourceContext& context) {
  const auto answer = bridge_request(context.bridge, "list_sessions", Json::object(), context.shutdown.token(),
                                     {.hold = context.answer_memory});
  if (!answer) return std::unexpected(answer.error());
  Json resources = Json::array();
  // An answer without a "sessions" array gives an empty list, not an error.
  if (const Json* sessions = find_member(*answer, "sessions"); sessions && sessions->is_array()) {
    for (const Json& session : *sessions) resources.push_back(session_resource_entry(session));
  }
  return Json{{"resources", std::move(resources)}};
}

std::expected<Json, std::string> read_resource(const ResourceContext& context, const std::string& uri) {
  const auto id = session_id_from_uri(uri);
  if (!id) return std::unexpected(id.error());
  std::uint64_t cursor = 0;
  {
    // The first exchange names no cursor and serves only to learn the newest one; the second
    // fetches the events to return.
    const auto newest = practice_events(context, Json{{"session_id", *id}});
    if (!newest) return newest;
    cursor = cursor_number(*newest);
  }  // gone before the next exchange, which gives back its memory
  // Cursor 57 starts the read at 37. Cursor 5 starts it at 0, because the unsigned subtraction
  // would otherwise wrap to a huge number.
  const std::uint64_t start = cursor < kReadBackEvents ? 0 : cursor - kReadBackEvents;
  const auto events = practice_events(context, Json{{"after_cursor", std::to_string(start)}, {"session_id", *id}});
  if (!events) return events;
  Json content = Json::object();
  content["mimeType"] = "application/json";
  content["text"] = to_compact_json(*events);
  content["uri"] = uri;
  return Json{{"contents", Json::array({std::move(content)})}};
}

std::expected<Json, std::string> subscribe(const ResourceContext& context, const std::string& uri) {
  const auto id = session_id_from_uri(uri);
  if (!id) return std::unexpected(id.error());
  // The token is read before the events on purpose. If the application restarts in between, the
  // old token is stored with the new epoch, and the next check sees another instance and renews
  // the entry. In the opposite order the new token could be paired with the old epoch, and the
  // check would drop the subscription.
  Json instance = running_instance(context.bridge);
  const auto answer = practice_events(context, Json{{"session_id", *id}});
  if (!answer) return answer;
  SubscriptionTable::Seen seen{member_or_null(*answer, "access_epoch"), member_or_null(*answer, "cursor"),
                               std::move(instance)};
  // Stored only after the application has answered, so a session it refuses takes up none of the
  // limited places.
  if (!context.subscriptions.subscribe(uri, std::move(seen))) {
    return std::unexpected(std::string("subscription_limit"));
  }
  return Json::object();
}

Json updated_notification(const std::string& uri) {
  Json message = Json::object();
  message["jsonrpc"] = "2.0";
  message["method"] = "notifications/resources/updated";
  message["params"] = Json{{"uri", uri}};
  return message;
}

// What one check did to its subscription.
enum class Checked { kept, dropped };

// One check of one subscription: the exchange runs without the table's lock.
Checked check_subscription(BridgeFolder& bridge, const CancelFlag& shutdown, SubscriptionTable& subscriptions,
                           SharedStdout& out, const std::string& uri) {
  const auto id = session_id_from_uri(uri);
  Json instance = running_instance(bridge);
  // While no application runs, subscriptions wait for the next one.
  if (id && instance.is_null()) return Checked::kept;
  // Declared before `answer` and therefore destroyed after it, so the memory outlasts the value
  // that uses it.
  AnswerHold answer_memory;
  // For a URI without a valid id this error stands, no exchange is made, and the entry is dropped
  // below.
  std::expected<Json, std::string> answer = std::unexpected(id ? std::string() : id.error());
  if (id) {
    answer = bridge_request(bridge, "get_practice_events", Json{{"session_id", *id}}, shutdown.token(),
                            {.hold = &answer_memory});
    // The application restarted during the exchange, so which instance answered
    // is not known: the next check, with one instance throughout, judges.
    if (!json_strict_equal(running_instance(bridge), instance)) return Checked::kept;
  }
  return subscriptions.with([&](std::map<std::string, SubscriptionTable::Seen>& entries) {
    // The entry is looked up again because the client may have unsubscribed during the exchange;
    // then nothing is stored or sent.
    const auto entry = entries.find(uri);
    if (entry == entries.end()) return Checked::kept;
    SubscriptionTable::Seen& seen = entry->second;
    if (!answer) {
      if (id && is_passing_failure(answer.error())) return Checked::kept;
      entries.erase(entry);
      return Checked::dropped;
    }
    Json access_epoch = member_or_null(*answer, "access_epoch");
    // The instance is compared before the epoch, since a changed epoch is a reason to drop only
    // within one instance. After a renewal the cursor is still compared: an entry seen at "12"
    // whose new instance answers "15" is renewed and also reported.
    if (!json_strict_equal(instance, seen.instance)) {
      // A new instance of the application: its access epoch is new as well.
      seen.instance = std::move(instance);
      seen.access_epoch = std::move(access_epoch);
    } else if (!json_strict_equal(access_epoch, seen.access_epoch)) {
      entries.erase(entry);
      return Checked::dropped;
    }
    Json cursor = member_or_null(*answer, "cursor");
    // Cursors are compared for equality, not order, so a smaller one after a restart counts as a
    // change too.
    if (json_strict_equal(cursor, seen.cursor)) return Checked::kept;
    seen.cursor = std::move(cursor);
    // Written while the table's lock is held, so no update for this URI can follow an unsubscribe
    // that has finished. The output's lock is taken inside the table's; code that holds the
    // output's lock must not wait for the table.
    out.write_message(to_compact_json(updated_notification(uri)));
    return Checked::kept;
  });
}

Json list_changed_notification() {
  return Json{{"jsonrpc", "2.0"}, {"method", "notifications/resources/list_changed"}};
}

}  // namespace

bool SubscriptionTable::subscribe(const std::string& uri, Seen seen) {
  return with([&](std::map<std::string, Seen>& entries) {
    // Count and insertion share one lock, so two callers cannot both take the last place.
    if (entries.size() >= kMaxSubscriptions) return false;
    entries.insert_or_assign(uri, std::move(seen));
    return true;
  });
}

void SubscriptionTable::unsubscribe(const std::string& uri) {
  with([&](std::map<std::string, Seen>& entries) { entries.erase(uri); });
}

// Returns a copy, so the watch can go through the URIs without holding the lock during its
// exchanges.
std::vector<std::string> SubscriptionTable::uris() {
  return with([](const std::map<std::string, Seen>& entries) {
    std::vector<std::string> uris;
    for (const auto& [uri, seen] : entries) uris.push_back(uri);
    return uris;
  });
}

std::expected<std::string, std::string> session_id_from_uri(std::string_view uri) {
  if (uri.size() < kUriPrefix.size() + kUriSuffix.size() || !uri.starts_with(kUriPrefix) ||
      !uri.ends_with(kUriSuffix)) {
    return std::unexpected(std::string("invalid_resource"));
  }
  const std::string_view id = uri.substr(kUriPrefix.size(), uri.size() - kUriPrefix.size() - kUriSuffix.size());
  if (!is_uuid_text(id)) return std::unexpected(std::string("invalid_resource"));
  return std::string(id);
}

Json session_resource_entry(const Json& session) {
  std::string uri(kUriPrefix);
  uri.append(string_member(session, "id").value_or("")).append(kUriSuffix);
  Json entry = Json::object();
  entry["mimeType"] = "application/json";
  entry["name"] = "Practice events";
  entry["uri"] = std::move(uri);
  return entry;
}

std::expected<Json, std::string> handle_resource_request(const ResourceContext& context, std::string_view method,
                                                         const Json& params) {
  if (method == "resources/list") return list_resources(context);
  if (method == "resources/read") return read_resource(context, uri_of(params));
  if (method == "resources/subscribe") return subscribe(context, uri_of(params));
  // Whatever is not one of the three methods above lands here, so callers must pass only the four
  // resource methods. Removing a URI that is not subscribed succeeds as well.
  context.subscriptions.unsubscribe(uri_of(params));
  return Json::object();
}

void watch_subscriptions(BridgeFolder& bridge, std::chrono::milliseconds interval, const CancelFlag& shutdown,
                         SubscriptionTable& subscriptions, SharedStdout& out) {
  while (!shutdown.is_set()) {
    // The pause comes first, so the first check runs one interval after the start, and a stop
    // during the pause ends the watch without another round.
    if (shutdown.sleep_unless_set(interval)) break;
    bool dropped = false;
    for (const std::string& uri : subscriptions.uris()) {
      // The compound assignment always makes the call; a short-circuiting "or" would skip the
      // remaining checks after the first drop.
      dropped |= check_subscription(bridge, shutdown, subscriptions, out, uri) == Checked::dropped;
    }
    // One message covers the whole round, even when several subscriptions were dropped.
    if (dropped) out.write_message(to_compact_json(list_changed_notification()));
  }
}

bool is_passing_failure(std::string_view error) {
  // Only the part before a colon is the code: "app_unavailable: details" is judged as
  // "app_unavailable". Without a colon the whole text is taken.
  const std::string_view code = error.substr(0, error.find(':'));
  // Texts that are no codes come from the exchange itself: the system's, or the JSON reader's.
  if (!is_error_code(code)) return true;
  return std::ranges::find(kPassingFailures, code) != kPassingFailures.end();
}

}  // namespace tonwick::mcp
