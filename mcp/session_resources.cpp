#include "mcp/session_resources.h"

#include "transport/bridge_client.h"
#include "util/ascii.h"
#include "util/json_writer.h"
#include "util/uuid.h"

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
    return parse_uuid(std::string(kUrnPrefix).append(text.substr(kUrnPrefix.size()))).has_value();
  }
  return parse_uuid(text).has_value();
}

std::string uri_of(const Json& params) { return std::string(string_member(params, "uri").value_or("")); }

std::expected<Json, std::string> practice_events(const ResourceContext& context, Json arguments) {
  return bridge_request(context.data_dir, "get_practice_events", arguments, context.shutdown.token());
}

// The cursor text as an unsigned decimal number ("+" allowed), or 0.
std::uint64_t cursor_number(const Json& answer) {
  std::string_view text = string_member(answer, "cursor").value_or("0");
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

std::expected<Json, std::string> list_resources(const ResourceContext& context) {
  const auto answer = bridge_request(context.data_dir, "list_sessions", Json::object(), context.shutdown.token());
  if (!answer) return std::unexpected(answer.error());
  Json resources = Json::array();
  if (const Json* sessions = find_member(*answer, "sessions"); sessions && sessions->is_array()) {
    for (const Json& session : *sessions) resources.push_back(session_resource_entry(session));
  }
  return Json{{"resources", std::move(resources)}};
}

std::expected<Json, std::string> read_resource(const ResourceContext& context, const std::string& uri) {
  const auto id = session_id_from_uri(uri);
  if (!id) return std::unexpected(id.error());
  const auto newest = practice_events(context, Json{{"session_id", *id}});
  if (!newest) return newest;
  const std::uint64_t cursor = cursor_number(*newest);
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
  const auto answer = practice_events(context, Json{{"session_id", *id}});
  if (!answer) return answer;
  SubscriptionTable::Seen seen{member_or_null(*answer, "access_epoch"), member_or_null(*answer, "cursor")};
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

// One check of one subscription: the exchange runs without the table's lock.
void check_subscription(const std::filesystem::path& data_dir, const CancelFlag& shutdown,
                        SubscriptionTable& subscriptions, SharedStdout& out, const std::string& uri) {
  const auto id = session_id_from_uri(uri);
  std::expected<Json, std::string> answer = std::unexpected(id ? std::string() : id.error());
  if (id) answer = bridge_request(data_dir, "get_practice_events", Json{{"session_id", *id}}, shutdown.token());
  subscriptions.with([&](std::map<std::string, SubscriptionTable::Seen>& entries) {
    const auto entry = entries.find(uri);
    if (entry == entries.end()) return;
    if (!answer || !json_strict_equal(member_or_null(*answer, "access_epoch"), entry->second.access_epoch)) {
      entries.erase(entry);
      return;
    }
    Json cursor = member_or_null(*answer, "cursor");
    if (json_strict_equal(cursor, entry->second.cursor)) return;
    entry->second.cursor = std::move(cursor);
    out.write_message(to_compact_json(updated_notification(uri)));
  });
}

}  // namespace

bool SubscriptionTable::subscribe(const std::string& uri, Seen seen) {
  return with([&](std::map<std::string, Seen>& entries) {
    if (entries.size() >= kMaxSubscriptions) return false;
    entries.insert_or_assign(uri, std::move(seen));
    return true;
  });
}

void SubscriptionTable::unsubscribe(const std::string& uri) {
  with([&](std::map<std::string, Seen>& entries) { entries.erase(uri); });
}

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
  context.subscriptions.unsubscribe(uri_of(params));
  return Json::object();
}

void watch_subscriptions(const std::filesystem::path& data_dir, std::chrono::milliseconds interval,
                         const CancelFlag& shutdown, SubscriptionTable& subscriptions, SharedStdout& out) {
  while (!shutdown.is_set()) {
    if (shutdown.sleep_unless_set(interval)) break;
    for (const std::string& uri : subscriptions.uris()) {
      check_subscription(data_dir, shutdown, subscriptions, out, uri);
    }
  }
}

}  // namespace tonwick::mcp
