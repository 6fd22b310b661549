/*
 * Answers WebKit's requests for the program's own pages and files. WebKit calls serve for a
 * request of the registered scheme; asset_response turns its address and path into an answer, and
 * finish hands that answer back as a stream with status, content type and headers. The AssetScheme
 * travels as the callback's raw data pointer, so it has to stay alive and in place while requests
 * can come.
 */
#include "platform/shell/asset_scheme.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>

namespace tonwick {
namespace {

struct GFreeDeleter {
  void operator()(gchar* text) const { g_free(text); }
};

// Request paths arrive percent-encoded; nothing is found for one that does not decode.
std::optional<std::string> decoded_path(const char* path) {
  // A null path counts as "/"; a broken escape such as "%2" makes GLib return null, which ends as
  // a 404.
  const std::unique_ptr<gchar, GFreeDeleter> decoded(g_uri_unescape_string(path != nullptr ? path : "/", nullptr));
  if (!decoded) return std::nullopt;
  return std::string(decoded.get());
}

void finish(WebKitURISchemeRequest* request, AssetResponse answer) {
  // The body moves to the heap because the stream may be read after this function has returned;
  // the GBytes deletes the string with its last reference.
  auto* owned = new std::string(std::move(answer.body));
  const auto size = owned->size();
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), size,
                                             [](gpointer text) { delete static_cast<std::string*>(text); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (answer.content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy", answer.content_security_policy->c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& scheme = *static_cast<const AssetScheme*>(data);
  finish(request, asset_response(scheme, webkit_uri_scheme_request_get_uri(request),
                                 webkit_uri_scheme_request_get_path(request)));
}

}  // namespace

AssetResponse asset_response(const AssetScheme& scheme, std::string_view uri, const char* path) {
  const AssetResponse not_found{.status = 404, .content_type = "text/plain", .body = {}, .content_security_policy = {}};
  // The path alone leaves out the host, so the origin is checked on the whole address first.
  if (!is_app_uri(uri)) return not_found;
  const auto decoded = decoded_path(path);
  if (!decoded) return not_found;
  return answer_asset_request(scheme, *decoded);
}

std::string app_page_uri(std::string_view route) { return std::string(kAppOrigin) + "/" + std::string(route); }

bool is_app_uri(std::string_view uri) {
  const std::string origin(kAppOrigin);
  return uri == origin || uri.starts_with(origin + "/") || uri.starts_with(origin + "?") || uri.starts_with(origin + "#");
}

void register_asset_scheme(WebKitWebContext* context, const AssetScheme& scheme) {
  const std::string name(kAppScheme);
  webkit_web_context_register_uri_scheme(context, name.c_str(), serve, const_cast<AssetScheme*>(&scheme), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
}

}  // namespace tonwick
