#pragma once

// The small part of HTTP/1.1 that the test host's web port speaks: one request
// per connection, bodies only with Content-Length, no chunks and no upgrades.
// Every limit is checked before anything is kept.

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tonwick {

inline constexpr std::size_t kMaxRequestHeadBytes = 16 * 1024;
inline constexpr std::size_t kMaxRequestBodyBytes = 4 * 1024 * 1024;

struct HttpRequest {
  std::string method;  // "GET", "POST", ...
  std::string path;    // percent-decoded, without the query
  std::string query;   // as sent, without the "?"
  std::map<std::string, std::string, std::less<>> headers;  // names in lower case
  std::size_t content_length = 0;
  std::string body;

  // The value of header `name` (lower case).
  std::optional<std::string_view> header(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;
  std::map<std::string, std::string> headers;  // beyond type, length and connection
};

HttpResponse typed_response(int status, std::string content_type, std::string body);
// A plain-text answer.
HttpResponse text_response(int status, std::string body);

// A refused request: the status to answer and why.
struct HttpRefusal {
  int status = 400;
  std::string reason;
};

// The request line and headers of `head` (everything before the blank line).
std::expected<HttpRequest, HttpRefusal> parse_request_head(std::string_view head);

// `text` with its %XX escapes decoded; nothing for a broken escape or a NUL.
std::optional<std::string> percent_decode(std::string_view text);

// The value of `name` in a query "a=1&b=2", percent-decoded.
std::optional<std::string> query_value(std::string_view query, std::string_view name);

// The bytes of `response`, closing the connection afterwards.
std::string serialize_response(const HttpResponse& response);

}  // namespace tonwick
