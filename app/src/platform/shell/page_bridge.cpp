#include "platform/shell/page_bridge.h"

#include "util/json_reader.h"

#include <webkit2/webkit2.h>

#include <utility>

namespace tonwick {
namespace {

// JSON text of a string, with invalid UTF-8 replaced rather than refused.
std::string json_string(std::string_view text) {
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Hands `value` to the page as the reply, and lets go of it.
void return_value(WebKitScriptMessageReply* reply, JSCValue* value) {
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

void set_property(JSCValue* object, const char* name, JSCValue* value) {
  jsc_value_object_set_property(object, name, value);
  g_object_unref(value);
}

void set_number(JSCValue* object, const char* name, std::size_t number) {
  set_property(object, name, jsc_value_new_number(jsc_value_get_context(object), static_cast<double>(number)));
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

std::uint64_t PageBridge::hold(WebKitScriptMessageReply* reply, JSCContext* context, HeldValues held) {
  const std::uint64_t id = next_id_++;
  pending_.emplace(id, Pending{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context)), std::move(held)});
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
  const PageReply page_reply = kept_.reply_for(*reply, pending.held);
  const auto text = [&] { return jsc_value_new_string(pending.context, page_reply.text.c_str()); };
  if (page_reply.kind.empty()) return return_value(pending.reply, text());
  JSCValue* answer = jsc_value_new_object(pending.context, nullptr, nullptr);
  set_property(answer, "kind", jsc_value_new_string(pending.context, page_reply.kind.c_str()));
  set_number(answer, "id", page_reply.id);
  if (page_reply.base) {
    ++as_changes_;
    set_number(answer, "base", *page_reply.base);
    set_property(answer, "change", text());
  } else {
    set_property(answer, "text", text());
  }
  return_value(pending.reply, answer);
}

void PageBridge::release(const Pending& pending) {
  webkit_script_message_reply_unref(pending.reply);
  g_object_unref(pending.context);
}

}  // namespace tonwick
