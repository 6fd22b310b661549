/*
 * Runs a UiWebPort over a FakeDesktopShell and talks to it in raw HTTP over loopback sockets. A
 * request goes through exchange(), which connects, writes the text and reads until the server
 * closes the connection. Commands reach the handler installed in SetUp, while pages, plugin
 * commands, events and the log are answered by the port itself. The last tests cover stopping
 * during a wait, the request log and connections that never finish their request.
 */
#include "test_host/ui_web_port.h"

#include "config/app_config.h"
#include "util/file_descriptor.h"
#include "util/json_reader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <future>
#include <map>
#include <string>

namespace tonwick {

// Declared outside the unnamed namespace because a name declared inside it would have internal
// linkage and could not refer to a definition elsewhere.
extern const WebAssetBundle TEST_PAGES;

namespace {

struct Reply {
  // Stays 0 when the connection closed before a complete head arrived.
  int status = 0;
  std::map<std::string, std::string> headers;
  std::string body;
};

FileDescriptor connect_to(std::uint16_t port) {
  FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return void.
  EXPECT_EQ(::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  return socket;
}

// Everything the server sends until it closes, split into status, headers and body.
Reply read_reply(int socket) {
  std::string text;
  std::array<char, 8192> chunk{};
  // Ends on 0, when the server has closed, or on an error. This depends on the server closing
  // after each response; on a connection kept open it would block.
  for (ssize_t got; (got = ::recv(socket, chunk.data(), chunk.size(), 0)) > 0;) text.append(chunk.data(), got);
  Reply reply;
  const std::size_t head_end = text.find("\r\n\r\n");
  if (head_end == std::string::npos) return reply;
  // "HTTP/1.1 " takes nine characters, so the three digits of the status start at index 9.
  reply.status = std::stoi(text.substr(9, 3));
  std::size_t start = text.find("\r\n") + 2;
  // The last header line ends at head_end itself, so the step past its line break moves `start`
  // beyond head_end and ends the loop.
  while (start < head_end) {
    const std::size_t end = text.find("\r\n", start);
    const std::string line = text.substr(start, end - start);
    // The value starts two characters after the colon position, past the colon and one space.
    // Names are kept as sent, so lookups have to match their case.
    reply.headers[line.substr(0, line.find(':'))] = line.substr(line.find(':') + 2);
    start = end + 2;
  }
  reply.body = text.substr(head_end + 4);
  return reply;
}

std::string header(const Reply& reply, const std::string& name) {
  const auto found = reply.headers.find(name);
  return found == reply.headers.end() ? std::string() : found->second;
}

Reply exchange(std::uint16_t port, std::string_view request) {
  const FileDescriptor socket = connect_to(port);
  EXPECT_TRUE(write_all(socket.get(), request));
  return read_reply(socket.get());
}

class UiWebPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_.set_handlers(ShellHandlers{
        .window_event = {},
        .second_instance = {},
        .command = [](CommandCall call, CommandReplyFn reply) {
          if (call.command == "fails") {
            reply(std::unexpected("it failed: " + call.window_label));
          } else if (call.command == "echo") {
            reply(Json{{"args", call.args}, {"window", call.window_label}}.dump());
          } else {
            // Declines the command without calling `reply`; the port then answers that the command
            // was not found.
            return false;
          }
          return true;
        },
    });
    // Port 0 lets the system choose a free port, so tests can run side by side; port() tells which
    // one it was.
    auto started = UiWebPort::start(shell_, TEST_PAGES, 0);
    ASSERT_TRUE(started.has_value()) << started.error();
    port_ = std::move(*started);
  }

  // Has to name the real port, as commands with a foreign Host are refused.
  std::string host_header() const { return "Host: 127.0.0.1:" + std::to_string(port_->port()) + "\r\n"; }

  Reply get(std::string_view target) {
    return exchange(port_->port(), "GET " + std::string(target) + " HTTP/1.1\r\n" + host_header() + "\r\n");
  }

  // The defaults make a request that is accepted, so a test changes only the part it is about.
  // Each line in `extra_headers` must bring its own line break.
  Reply post_command(std::string_view name, std::string_view body, std::string_view extra_headers = "",
                     std::string_view type = "application/json") {
    return exchange(port_->port(), "POST /command/" + std::string(name) + " HTTP/1.1\r\n" + host_header() +
                                       "Content-Type: " + std::string(type) + "\r\n" + std::string(extra_headers) +
                                       "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                                       std::string(body));
  }

  FakeDesktopShell shell_;
  // Declared after shell_ and so destroyed before it: the port stops while the shell it passes
  // commands to still exists.
  std::unique_ptr<UiWebPort> port_;
};

TEST_F(UiWebPortTest, ServesPagesWithThePolicyNamingItsOwnOrigin) {
  for (const std::string_view target : {"/", "/index.html", "/mini", "/mini?x=1"}) {
    const Reply page = get(target);
    EXPECT_EQ(page.status, 200) << target;
    EXPECT_EQ(header(page, "Content-Type"), "text/html; charset=utf-8");
    const std::string policy = header(page, "Content-Security-Policy");
    // Only the start is compared with the configured policy, because the served one also carries
    // script hashes and the port's origin, which is known only once the port has started.
    EXPECT_TRUE(policy.starts_with(app_config().content_security_policy.substr(0, 20))) << policy;
    EXPECT_TRUE(policy.ends_with("connect-src ipc: " + port_->origin())) << policy;
    EXPECT_NE(policy.find("script-src 'self' 'sha256-"), std::string::npos) << policy;
  }
  const Reply script = get("/page.js");
  EXPECT_EQ(script.status, 200);
  EXPECT_FALSE(script.headers.contains("Content-Security-Policy"));
  EXPECT_EQ(get("/missing.js").status, 404);
  // The last request below shows that notes.txt is there and that an escaped dot in a name is
  // decoded. So these two fail because of the parent step, written plainly or escaped.
  EXPECT_EQ(get("/../notes.txt").status, 404);
  EXPECT_EQ(get("/%2E%2E/notes.txt").status, 404);
  EXPECT_EQ(get("/notes%2Etxt").status, 200);
}

TEST_F(UiWebPortTest, AnswersCommandsThroughTheShellAndItsOwnCommands) {
  const Reply echoed = post_command("echo", R"({"a":[1,2]})", "X-Tonwick-Window: mini\r\n");
  EXPECT_EQ(echoed.status, 200);
  EXPECT_EQ(header(echoed, "Content-Type"), "application/json");
  // Both sides are parsed, so the order of members and the spacing do not matter.
  EXPECT_EQ(parse_json(echoed.body), Json::parse(R"({"args":{"a":[1,2]},"window":"mini"})"));
  // An empty body counts as no arguments, and without the window header the call comes from
  // "main".
  EXPECT_EQ(parse_json(post_command("echo", "").body), Json::parse(R"({"args":{},"window":"main"})"));

  const Reply failed = post_command("fails", "{}");
  EXPECT_EQ(failed.status, 400);
  EXPECT_EQ(failed.body, "it failed: main");
  EXPECT_EQ(post_command("nothing", "{}").body, "command nothing not found");
  EXPECT_EQ(post_command("echo", "[]").body, "invalid args for command `echo`: expected an object");
  EXPECT_EQ(post_command("echo", "{").status, 400);

  const Reply version = post_command("plugin:app%7Cversion", "{}");
  EXPECT_EQ(version.status, 200);
  EXPECT_EQ(version.body, "\"" + app_config().version + "\"");
  EXPECT_EQ(post_command("plugin:fs%7Cread", "{}").body, "plugin:fs|read not allowed on window \"main\"");
}

TEST_F(UiWebPortTest, RefusesCommandsThatAnotherPageCouldSend) {
  // Browsers let a page post text/plain to another origin without asking first, but not
  // application/json, so the port insists on the JSON type.
  EXPECT_EQ(post_command("echo", "{}", "", "text/plain").status, 403);
  EXPECT_EQ(post_command("echo", "{}", "Origin: http://evil.example\r\n").status, 403);
  EXPECT_EQ(post_command("echo", "{}", "Origin: " + port_->origin() + "\r\n").status, 200);
  // The connection is to loopback and the rest of the request is valid; the Host header alone
  // causes the refusal.
  const Reply rebound = exchange(port_->port(),
                                 "POST /command/echo HTTP/1.1\r\nHost: evil.example\r\nContent-Type: application/json\r\n"
                                 "Content-Length: 2\r\n\r\n{}");
  EXPECT_EQ(rebound.status, 403);
  EXPECT_EQ(exchange(port_->port(), "PUT / HTTP/1.1\r\n" + host_header() + "\r\n").status, 405);
}

TEST_F(UiWebPortTest, DeliversTheEventsAWindowListensTo) {
  // Without `after` the port answers at once with no events and the current position, from which
  // the next request continues.
  const Json start = *parse_json(get("/events?window=mini").body);
  ASSERT_EQ(start["events"], Json::array());
  const std::size_t next = start["next"].get<std::size_t>();
  ASSERT_EQ(post_command("plugin:event%7Clisten", R"({"event":"mini-error"})", "X-Tonwick-Window: mini\r\n").status,
            200);
  // Waits on the events after `next` while the shell emits: one the window does not listen to, one for
  // another window, then the one it wants.
  auto waiting = std::async(std::launch::async, [&] {
    // The position makes the timing harmless: if this request arrives only after the events were
    // emitted, they still lie after `next` and are found.
    return get("/events?window=mini&after=" + std::to_string(next));
  });
  WindowSpec mini;
  mini.label = "mini";
  ASSERT_TRUE(shell_.build_window(mini).has_value());
  (void)shell_.emit("mini", "other", "x");
  (void)shell_.emit("main", "mini-error", "x");
  (void)shell_.emit("mini", "mini-error", "no device");
  const Reply delivered = waiting.get();
  const Json answer = *parse_json(delivered.body);
  EXPECT_EQ(answer["events"], Json::parse(R"([{"event":"mini-error","payload":"no device"}])"));
  // The position moves past all three events, including the two that were not delivered, so they
  // are not looked at again.
  EXPECT_EQ(answer["next"], next + 3);
  EXPECT_EQ(get("/events?window=mini&after=x").status, 400);
}

TEST(UiWebPortStop, DoesNotWaitOutARequestWaitingForEvents) {
  FakeDesktopShell shell;
  // Events that never come, and a wait longer than any test run: only the stop can end it.
  auto started = UiWebPort::start(shell, TEST_PAGES, 0, std::chrono::hours(24));
  ASSERT_TRUE(started.has_value()) << started.error();
  std::unique_ptr<UiWebPort> port = std::move(*started);
  const FileDescriptor socket = connect_to(port->port());
  ASSERT_TRUE(write_all(socket.get(), "GET /events?after=0 HTTP/1.1\r\nHost: 127.0.0.1:" +
                                          std::to_string(port->port()) + "\r\n\r\n"));
  auto waiting = std::async(std::launch::async, [&] { return read_reply(socket.get()); });
  // Has to end the waiting request. The reader returns only once the socket is closed, so a stop
  // that left it open would hang the test.
  port.reset();
  // Dropped before it was read, or answered with no events.
  const Reply reply = waiting.get();
  if (reply.status != 0) {
    EXPECT_EQ(*parse_json(reply.body), Json::parse(R"({"events":[],"next":0})"));
  }
}

TEST_F(UiWebPortTest, LogsEveryRequestButItsOwn) {
  (void)get("/");
  (void)post_command("echo", "{}");
  (void)get("/log");
  // This is the fourth request, but neither read of /log is recorded, which leaves two entries.
  const Json log = *parse_json(get("/log").body);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["method"], "GET");
  EXPECT_EQ(log[0]["path"], "/");
  EXPECT_EQ(log[0]["status"], 200);
  EXPECT_EQ(log[1]["method"], "POST");
  EXPECT_EQ(log[1]["path"], "/command/echo");
  // Both requests can fall within the same millisecond, so equal times are allowed.
  EXPECT_LE(log[0]["at_ms"].get<std::int64_t>(), log[1]["at_ms"].get<std::int64_t>());
}

TEST_F(UiWebPortTest, OversizedOrStalledRequestsDoNotHoldTheOthersUp) {
  // The blank line that would end the head never comes, so the port has to refuse on size alone.
  const Reply oversized = exchange(port_->port(), "GET /" + std::string(kMaxRequestHeadBytes + 10, 'a'));
  EXPECT_EQ(oversized.status, 431);
  // More silent connections than workers, as a browser opens them ahead of need, and one with half a request.
  std::vector<FileDescriptor> silent;
  // The vector keeps the connections open until the test ends; otherwise each would close at once
  // and hold nothing up.
  for (int i = 0; i < 40; ++i) silent.push_back(connect_to(port_->port()));
  ASSERT_TRUE(write_all(silent.back().get(), "GET / HT"));
  EXPECT_EQ(get("/").status, 200);
  EXPECT_EQ(post_command("echo", "{}").status, 200);
}

}  // namespace
}  // namespace tonwick
