#include "platform/shell/page_bridge.h"

#include "util/json_reader.h"
#include "util/utf8.h"

#include <webkit2/webkit2.h>

#include <algorithm>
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

bool continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The length of valid UTF-8 `text` in UTF-16 code units.
std::size_t utf16_units(std::string_view text) {
  std::size_t units = 0;
  for (const char byte : text) {
    if (continuation_byte(byte)) continue;
    units += (static_cast<unsigned char>(byte) >= 0xF0) ? 2 : 1;
  }
  return units;
}

}  // namespace

ReplyReuse reply_reuse(std::string_view message, const CommandCall& call) {
  if (!call.args.is_object() || !call.args.empty()) return {};
  ReplyReuse reuse{.command = call.command, .held = std::nullopt};
  if (const auto parsed = parse_json(message)) {
    const Json* held = find_member(*parsed, "held");
    if (held != nullptr && held->is_number_unsigned()) reuse.held = held->get<std::uint64_t>();
  }
  return reuse;
}

ReplyChange reply_change(std::string_view before, std::string_view after) {
  const std::size_t shorter = std::min(before.size(), after.size());
  ReplyChange change;
  while (change.prefix < shorter && before[change.prefix] == after[change.prefix]) ++change.prefix;
  while (change.prefix > 0 && change.prefix < after.size() && continuation_byte(after[change.prefix])) --change.prefix;
  const std::size_t most = shorter - change.prefix;
  while (change.suffix < most && before[before.size() - 1 - change.suffix] == after[after.size() - 1 - change.suffix]) {
    ++change.suffix;
  }
  while (change.suffix > 0 && continuation_byte(after[after.size() - change.suffix])) --change.suffix;
  change.prefix_units = utf16_units(after.substr(0, change.prefix));
  change.suffix_units = utf16_units(after.substr(after.size() - change.suffix));
  return change;
}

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

std::uint64_t PageBridge::hold(WebKitScriptMessageReply* reply, JSCContext* context, ReplyReuse reuse) {
  const std::uint64_t id = next_id_++;
  pending_.emplace(id, Pending{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context)), std::move(reuse)});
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
  if (pending.reuse.command.empty() || reply->size() < kKeptReplySize || !is_valid_utf8(*reply)) {
    return_value(pending.reply, jsc_value_new_string(pending.context, reply->c_str()));
    return;
  }
  answer_kept(pending, *reply);
}

void PageBridge::answer_kept(const Pending& pending, const std::string& reply) {
  KeptReply& kept = kept_[pending.reuse.command];
  const bool page_holds_it = kept.id != 0 && pending.reuse.held == kept.id;
  const KeptReply before = std::exchange(kept, KeptReply{.id = next_kept_id_++, .text = reply});
  JSCValue* answer = jsc_value_new_object(pending.context, nullptr, nullptr);
  set_number(answer, "id", kept.id);
  const ReplyChange change = page_holds_it ? reply_change(before.text, reply) : ReplyChange{};
  const std::size_t changed = reply.size() - change.prefix - change.suffix;
  if (page_holds_it && changed < reply.size() / 2) {
    ++as_changes_;
    set_number(answer, "base", before.id);
    set_number(answer, "prefix", change.prefix_units);
    set_number(answer, "suffix", change.suffix_units);
    set_property(answer, "middle", jsc_value_new_string(pending.context, reply.substr(change.prefix, changed).c_str()));
  } else {
    set_property(answer, "text", jsc_value_new_string(pending.context, reply.c_str()));
  }
  return_value(pending.reply, answer);
}

void PageBridge::release(const Pending& pending) {
  webkit_script_message_reply_unref(pending.reply);
  g_object_unref(pending.context);
}

}  // namespace tonwick
