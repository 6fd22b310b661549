/*
 * Checks the text side of HTTP without a socket: parse_request_head turns a request head into its
 * fields or into a status with a reason, and serialize_response turns a response into the bytes to
 * send. The refused heads run as one parameterised test, each with the status it must be answered
 * with.
 */
#include "test_host/http_message.h"

#include <gtest/gtest.h>

#include <string>

namespace tonwick {
namespace {

TEST(HttpRequestHead, ReadsTheRequestLineHeadersAndLength) {
  // The head is passed without the blank line that ends it and without the 12 body bytes it
  // announces.
  const auto request = parse_request_head(
      "POST /command/plugin%3Aapp%7Cversion?window=mini&x=%41 HTTP/1.1\r\n"
      "Host: 127.0.0.1:80\r\nContent-Type:  application/json \r\nContent-Length: 12");
  ASSERT_TRUE(request.has_value()) << request.error().reason;
  EXPECT_EQ(request->method, "POST");
  EXPECT_EQ(request->path, "/command/plugin:app|version");
  // The path is decoded at once, but the query stays as sent. query_value decodes a value after
  // finding it, so an escaped & cannot be taken for a separator.
  EXPECT_EQ(request->query, "window=mini&x=%41");
  EXPECT_EQ(request->header("content-type"), "application/json");
  EXPECT_EQ(request->header("host"), "127.0.0.1:80");
  EXPECT_EQ(request->content_length, 12u);
  EXPECT_EQ(query_value(request->query, "window"), "mini");
  EXPECT_EQ(query_value(request->query, "x"), "A");
  EXPECT_EQ(query_value(request->query, "after"), std::nullopt);
}

struct RefusedHead {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  std::string name;
  std::string head;
  int status;
};

class RefusedHeads : public ::testing::TestWithParam<RefusedHead> {};

TEST_P(RefusedHeads, AreAnsweredWithTheirStatus) {
  const auto request = parse_request_head(GetParam().head);
  ASSERT_FALSE(request.has_value());
  EXPECT_EQ(request.error().status, GetParam().status) << request.error().reason;
}

// The body limit is 4 MiB: 4194305 is one byte more and gives 413. A length too large for 64 bits
// is not a usable number and gives 400 instead. In HeadTooLarge the path alone fills the limit, so
// the rest of the line exceeds it.
INSTANTIATE_TEST_SUITE_P(
    Http, RefusedHeads,
    ::testing::Values(RefusedHead{"Empty", "", 400}, RefusedHead{"NoVersion", "GET /", 400},
                    RefusedHead{"Http2", "GET / HTTP/2", 505}, RefusedHead{"MethodNoToken", "G{T / HTTP/1.1", 400},
                    RefusedHead{"AbsoluteTarget", "GET http://elsewhere/ HTTP/1.1", 400},
                    RefusedHead{"BadEscape", "GET /%zz HTTP/1.1", 400},
                    RefusedHead{"EscapedNul", "GET /a%00b HTTP/1.1", 400},
                    RefusedHead{"CutEscape", "GET /a%2 HTTP/1.1", 400},
                    RefusedHead{"HeaderNoColon", "GET / HTTP/1.1\r\nNo colon here", 400},
                    RefusedHead{"RepeatedHeader", "GET / HTTP/1.1\r\nHost: a\r\nHost: b", 400},
                    RefusedHead{"StrayReturn", "GET / HTTP/1.1\r\nHo\rst: a", 400},
                    RefusedHead{"Chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked", 501},
                    RefusedHead{"LengthNotNumber", "POST / HTTP/1.1\r\nContent-Length: 12x", 400},
                    RefusedHead{"LengthNegative", "POST / HTTP/1.1\r\nContent-Length: -1", 400},
                    RefusedHead{"LengthOverflow", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999", 400},
                    RefusedHead{"BodyTooLarge", "POST / HTTP/1.1\r\nContent-Length: 4194305", 413},
                    RefusedHead{"HeadTooLarge", "GET /" + std::string(kMaxRequestHeadBytes, 'a') + " HTTP/1.1", 431}),
    [](const ::testing::TestParamInfo<RefusedHead>& info) { return info.param.name; });

TEST(HttpRequestHead, TakesAtMostSixtyFourHeaders) {
  std::string head = "GET / HTTP/1.1";
  // The names differ because a repeated header would be refused with 400 before the count
  // mattered.
  for (int i = 0; i < 64; ++i) head += "\r\nX-" + std::to_string(i) + ": v";
  EXPECT_TRUE(parse_request_head(head).has_value());
  head += "\r\nX-64: v";
  EXPECT_EQ(parse_request_head(head).error().status, 431);
}

TEST(HttpResponseText, CarriesLengthTypeAndExtraHeaders) {
  HttpResponse response = typed_response(404, "text/html", "<p>no</p>");
  // Extra headers follow the fixed ones, and the length 9 counts the bytes of the body.
  response.headers["Content-Security-Policy"] = "default-src 'self'";
  EXPECT_EQ(serialize_response(response),
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 9\r\nCache-Control: no-store\r\n"
            "Connection: close\r\nContent-Security-Policy: default-src 'self'\r\n\r\n<p>no</p>");
}

}  // namespace
}  // namespace tonwick
