/*
 * Carries command replies to the page and builds the scripts that deliver events and messages.
 * hold takes a reference to a call's reply object and files it under a new id; complete or
 * fail_all takes it out of pending_ again, and answer turns the result into text and sends it.
 * Results pass through kept_, which may shorten them to a change of a value the page holds, while
 * errors go straight out.
 */
#include "platform/shell/page_bridge.h"

#include "util/json_reader.h"

#include <webkit2/webkit2.h>

#include <utility>

namespace tonwick {
namespace {

// JSON text of a string, with invalid UTF-8 replaced rather than refused.
std::string json_string(std::string_view text) {
  // The library's default, strict handling throws on invalid UTF-8.
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Answers `reply` with `text` and lets go of it.
void send(WebKitScriptMessageReply* reply, const std::string& text) {
  webkit_script_message_reply_return_error_message(reply, text.c_str());
  // Gives back the reference that hold took, so each held reply must come through here exactly
  // once.
  webkit_script_message_reply_unref(reply);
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

std::string reply_text(const PageReply& reply) {
  // Kind `library` with id 7 and base 5 gives `~library`, `7` and `5` on a line each, then the
  // text. Without a base the third line is empty, so the text starts on the fourth either way.
  if (reply.kind.empty()) return "=" + reply.text;
  std::string text = "~";
  text.append(reply.kind).append("\n").append(std::to_string(reply.id)).append("\n");
  if (reply.base) text.append(std::to_string(*reply.base));
  return text.append("\n").append(reply.text);
}

std::string error_reply_text(std::string_view error) { return "!" + std::string(error); }

PageBridge::~PageBridge() { fail_all("the window was closed"); }

void PageBridge::install(WebKitUserContentManager* manager, std::string_view label) {
  // The script's text has to be one function expression, as it is wrapped in parentheses and
  // called with the label.
  std::string source;
  source.append("(").append(PAGE_BRIDGE_SCRIPT).append(")(").append(json_string(label)).append(");");
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kMessageHandlerName, nullptr);
}

std::uint64_t PageBridge::hold(WebKitScriptMessageReply* reply, HeldValues held) {
  const std::uint64_t id = next_id_++;
  pending_.emplace(id, Pending{webkit_script_message_reply_ref(reply), std::move(held)});
  return id;
}

bool PageBridge::complete(std::uint64_t id, const CommandReply& reply) {
  const auto found = pending_.find(id);
  if (found == pending_.end()) return false;
  // Copied because the erase destroys the entry; with the entry gone, a second complete for this
  // id returns false.
  const Pending pending = found->second;
  pending_.erase(found);
  answer(pending, reply);
  return true;
}

void PageBridge::fail_all(std::string_view error) {
  // Emptied before the first answer goes out, so that no reply in `owed` can still be found by its
  // id.
  auto owed = std::move(pending_);
  pending_.clear();
  for (const auto& [id, pending] : owed) answer(pending, std::unexpected(std::string(error)));
}

void PageBridge::answer(const Pending& pending, const CommandReply& reply) {
  if (!reply) return send(pending.reply, error_reply_text(reply.error()));
  const PageReply page_reply = kept_.reply_for(*reply, pending.held);
  if (page_reply.base) ++as_changes_;
  send(pending.reply, reply_text(page_reply));
}

}  // namespace tonwick
