/*
 * Turns the raw head of one HTTP request into an HttpRequest, and a response back into bytes,
 * without touching a socket. parse_request_head cuts the head into lines, gives the first to
 * read_request_line and the rest to read_header, and runs read_body_framing last because that
 * looks headers up by name. The first failure ends the parse with an HttpRefusal carrying the
 * status to answer. The body stays empty here: the caller reads content_length bytes and fills it
 * in.
 */
#include "test_host/http_message.h"

#include "util/ascii.h"

#include <algorithm>
#include <charconv>

namespace tonwick {
namespace {

constexpr std::size_t kMaxHeaders = 64;

HttpRefusal bad_request(std::string reason) { return {400, std::move(reason)}; }

std::string lower(std::string_view text) {
  std::string result(text);
  std::ranges::transform(result, result.begin(), ascii_lower);
  return result;
}

std::string_view trimmed(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// Narrower than the standard's token: a method or header name with any other character, such as
// "!" or a space, is refused.
bool is_token(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Cuts at the first and the last space. In "GET /a?x=1 HTTP/1.1" these are at 3 and 10, so the
// target is the 6 characters "/a?x=1", giving path "/a" and query "x=1". A line with one space has
// first == last and is refused.
std::expected<void, HttpRefusal> read_request_line(std::string_view line, HttpRequest& request) {
  const std::size_t first = line.find(' ');
  const std::size_t last = line.rfind(' ');
  if (first == std::string_view::npos || first == last) return std::unexpected(bad_request("malformed request line"));
  request.method = std::string(line.substr(0, first));
  const std::string_view target = line.substr(first + 1, last - first - 1);
  const std::string_view version = line.substr(last + 1);
  if (!is_token(request.method)) return std::unexpected(bad_request("malformed method"));
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return std::unexpected(HttpRefusal{505, "HTTP/1.x only"});
  if (!target.starts_with('/')) return std::unexpected(bad_request("the target must be a path"));
  // The split at "?" comes before decoding, so an escaped "%3F" stays part of the path. The query
  // is kept undecoded because query_value must still tell a separating "&" from an escaped one.
  const std::size_t question = target.find('?');
  auto path = percent_decode(target.substr(0, question));
  if (!path) return std::unexpected(bad_request("malformed path"));
  request.path = std::move(*path);
  if (question != std::string_view::npos) request.query = std::string(target.substr(question + 1));
  return {};
}

std::expected<void, HttpRefusal> read_header(std::string_view line, HttpRequest& request) {
  const std::size_t colon = line.find(':');
  // The name must run right up to the colon: "Host : x" fails on the space, and so does a
  // continuation line that starts with a blank.
  if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) {
    return std::unexpected(bad_request("malformed header"));
  }
  if (request.headers.size() >= kMaxHeaders) return std::unexpected(HttpRefusal{431, "too many headers"});
  const std::string name = lower(line.substr(0, colon));
  // Refusing repeats leaves one value per name, so read_body_framing cannot meet two different
  // lengths. Names are compared in lower case, so "Host" and "HOST" count as a repeat.
  if (request.headers.contains(name)) return std::unexpected(bad_request("repeated header " + name));
  request.headers.emplace(name, std::string(trimmed(line.substr(colon + 1))));
  return {};
}

std::expected<void, HttpRefusal> read_body_framing(HttpRequest& request) {
  if (request.header("transfer-encoding")) return std::unexpected(HttpRefusal{501, "only Content-Length bodies"});
  const auto length = request.header("content-length");
  if (!length) return {};
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), value);
  // from_chars accepts neither a sign nor leading blanks for an unsigned value, and stops at the
  // first non-digit: "12x" leaves `end` short of the text. A number too big for size_t sets
  // `error`, so it is answered 400 rather than 413.
  if (error != std::errc() || end != length->data() + length->size() || length->empty()) {
    return std::unexpected(bad_request("malformed Content-Length"));
  }
  if (value > kMaxRequestBodyBytes) return std::unexpected(HttpRefusal{413, "body too large"});
  request.content_length = value;
  return {};
}

std::string_view status_text(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
  }
}

}  // namespace

// The view points into this request's own map, so it must not outlive the request or the header's
// entry. The lookup is exact, hence the lower-case name.
std::optional<std::string_view> HttpRequest::header(std::string_view name) const {
  const auto found = headers.find(name);
  if (found == headers.end()) return std::nullopt;
  return found->second;
}

std::expected<HttpRequest, HttpRefusal> parse_request_head(std::string_view head) {
  if (head.size() > kMaxRequestHeadBytes) return std::unexpected(HttpRefusal{431, "request head too large"});
  HttpRequest request;
  bool first_line = true;
  std::size_t start = 0;
  while (start < head.size()) {
    std::size_t end = head.find("\r\n", start);
    if (end == std::string_view::npos) end = head.size();
    const std::string_view line = head.substr(start, end - start);
    // After a last line without a line end this passes head.size(), which ends the loop.
    start = end + 2;
    // The explicit length 3 keeps the NUL in the set; a plain literal would end before it. Line
    // ends are already cut off, so a CR or LF found here is a lone one.
    if (line.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) {
      return std::unexpected(bad_request("stray control characters"));
    }
    const auto read = first_line ? read_request_line(line, request) : read_header(line, request);
    if (!read) return std::unexpected(read.error());
    first_line = false;
  }
  if (first_line) return std::unexpected(bad_request("empty request"));
  if (auto framing = read_body_framing(request); !framing) return std::unexpected(framing.error());
  return request;
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both digits must exist: "%41" has i + 2 = 2 below size 3 and gives "A", while "%4" is
      // refused.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = hex_digit(text[i + 1]);
      const int low = hex_digit(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    if (c == '\0') return std::nullopt;
    result += c;
  }
  return result;
}

// The first pair with this name decides, even if its value is a broken escape, which gives nullopt
// just as a missing name does. "a" without "=" gives an empty string. Names are compared
// undecoded, and "+" is not turned into a space.
std::optional<std::string> query_value(std::string_view query, std::string_view name) {
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(start, end - start);
    const std::size_t equals = pair.find('=');
    if (pair.substr(0, equals) == name) {
      return equals == std::string_view::npos ? std::string() : percent_decode(pair.substr(equals + 1));
    }
    start = end + 1;
  }
  return std::nullopt;
}

HttpResponse typed_response(int status, std::string content_type, std::string body) {
  HttpResponse response;
  response.status = status;
  response.content_type = std::move(content_type);
  response.body = std::move(body);
  return response;
}

HttpResponse text_response(int status, std::string body) {
  return typed_response(status, "text/plain; charset=utf-8", std::move(body));
}

std::string serialize_response(const HttpResponse& response) {
  // Content-Length counts the body's bytes, so the text must be in its final encoding by now.
  std::string text = "HTTP/1.1 " + std::to_string(response.status) + " " + std::string(status_text(response.status)) +
                     "\r\nContent-Type: " + response.content_type +
                     "\r\nContent-Length: " + std::to_string(response.body.size()) +
                     "\r\nCache-Control: no-store\r\nConnection: close\r\n";
  for (const auto& [name, value] : response.headers) text += name + ": " + value + "\r\n";
  text += "\r\n";
  text += response.body;
  return text;
}

}  // namespace tonwick
