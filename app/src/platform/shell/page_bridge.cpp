#include "platform/shell/page_bridge.h"

#include "util/json_reader.h"

#include <webkit2/webkit2.h>

namespace tonwick {
namespace {

// JSON text of a string, with invalid UTF-8 replaced rather than refused.
std::string json_string(std::string_view text) {
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string event_delivery_script(std::string_view event, std::string_view payload) {
  return "window.__TONWICK_SHELL_DELIVER__.event(" + json_string(event) + "," + json_string(payload) + ");";
}

std::string channel_delivery_script(std::uint64_t channel, std::string_view json_message) {
  // Text that is not one JSON value goes as null rather than into the script.
  const std::string value = parse_json(json_message) ? std::string(json_message) : "null";
  return "window.__TONWICK_SHELL_DELIVER__.message(" + std::to_string(channel) + "," + value + ");";
}

PageBridge::~PageBridge() { fail_all("the window was closed"); }

void PageBridge::install(WebKitUserContentManager* manager, std::string_view label) {
  std::string source;
  source.append("(").append(PAGE_BRIDGE_SCRIPT).append(")(").append(json_string(label)).append(");");
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kMessageHandlerName, nullptr);
}

std::uint64_t PageBridge::hold(WebKitScriptMessageReply* reply, JSCContext* context) {
  const std::uint64_t id = next_id_++;
  pending_.emplace(id, Pending{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context))});
  return id;
}

bool PageBridge::complete(std::uint64_t id, const CommandReply& reply) {
  const auto found = pending_.find(id);
  if (found == pending_.end()) return false;
  const Pending pending = found->second;
  pending_.erase(found);
  answer(pending, reply);
  release(pending);
  return true;
}

void PageBridge::fail_all(std::string_view error) {
  auto owed = std::move(pending_);
  pending_.clear();
  for (const auto& [id, pending] : owed) {
    answer(pending, std::unexpected(std::string(error)));
    release(pending);
  }
}

void PageBridge::answer(const Pending& pending, const CommandReply& reply) {
  if (!reply) {
    webkit_script_message_reply_return_error_message(pending.reply, reply.error().c_str());
    return;
  }
  // The page parses the JSON text itself (page_bridge.js).
  JSCValue* value = jsc_value_new_string(pending.context, reply->c_str());
  webkit_script_message_reply_return_value(pending.reply, value);
  g_object_unref(value);
}

void PageBridge::release(const Pending& pending) {
  webkit_script_message_reply_unref(pending.reply);
  g_object_unref(pending.context);
}

}  // namespace tonwick
