/*
 * Runs a small HTTPS server on the loopback address for tests. The constructor loads the
 * certificate, listens on a free port and starts a thread; serve then takes one connection at a
 * time, passes the requested path to the handler and writes back its answer. The handler therefore
 * runs on the server's thread, not on the test's. The destructor wakes that thread through an
 * eventfd. make_test_certificate has to run first when the test has no certificate and key of its
 * own.
 */
#include "https_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace tonwick {

// Owns the context. SSL_CTX_free accepts null, so this also holds when the context could not be
// made.
struct HttpsTestServer::Tls {
  SSL_CTX* context = nullptr;
  ~Tls() { SSL_CTX_free(context); }
};

namespace {

std::string status_line(int status) {
  switch (status) {
    case 200: return "200 OK";
    case 302: return "302 Found";
    case 404: return "404 Not Found";
    // Any other code gets a placeholder phrase: 503 becomes "503 Status".
    default: return std::to_string(status) + " Status";
  }
}

std::string read_request_path(SSL* ssl) {
  std::string request;
  char buffer[4096];
  // A request may come in several pieces, so it is read until the blank line that ends its
  // headers, or until 65536 bytes are reached.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    const int got = SSL_read(ssl, buffer, sizeof buffer);
    if (got <= 0) return "";
    request.append(buffer, static_cast<std::size_t>(got));
  }
  // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so two characters are taken from position 4:
  // "/a". With no space at all, start + 1 wraps to 0, the second search fails too, and the result
  // is "".
  const std::size_t start = request.find(' ');
  const std::size_t end = request.find(' ', start + 1);
  if (start == std::string::npos || end == std::string::npos) return "";
  return request.substr(start + 1, end - start - 1);
}

bool write_tls(SSL* ssl, std::string_view bytes) {
  while (!bytes.empty()) {
    const int wrote = SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
    if (wrote <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// Sends the body, from memory or from its file, cut after `limit` bytes.
void write_body(SSL* ssl, const TestAnswer& answer, std::size_t limit) {
  if (!answer.body_file) {
    (void)write_tls(ssl, std::string_view(answer.body).substr(0, limit));
    return;
  }
  std::ifstream file(*answer.body_file, std::ios::binary);
  std::vector<char> chunk(1 << 16);
  std::size_t sent = 0;
  // The last read usually falls short and sets the fail bit, but gcount() still tells what
  // arrived. A file of 100000 bytes comes as 65536, then 34464, then 0, which ends the loop.
  while (sent < limit && file.read(chunk.data(), static_cast<std::streamsize>(chunk.size())).gcount() > 0) {
    // Cuts the final chunk at the limit: with a limit of 70000 the second chunk is reduced to 4464
    // bytes.
    const std::size_t size = std::min(static_cast<std::size_t>(file.gcount()), limit - sent);
    if (!write_tls(ssl, std::string_view(chunk.data(), size))) return;
    sent += size;
  }
}

void answer_connection(SSL_CTX* context, int connection, const TestHandler& handler) {
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, connection);
  // When the handshake fails, for instance because the client rejects the certificate, the handler
  // is not called.
  if (SSL_accept(ssl) == 1) {
    const std::string path = read_request_path(ssl);
    // An unreadable request still reaches the handler, with an empty path.
    const TestAnswer answer = handler(path);
    // This is the full size even when drop_after cuts the body, so the client is promised more
    // than it receives.
    const std::size_t length =
        answer.body_file ? static_cast<std::size_t>(std::filesystem::file_size(*answer.body_file)) : answer.body.size();
    std::string head = "HTTP/1.1 " + status_line(answer.status) + "\r\nConnection: close\r\n";
    if (answer.announce_length) head += "Content-Length: " + std::to_string(length) + "\r\n";
    for (const auto& [name, value] : answer.headers) head += name + ": " + value + "\r\n";
    head += "\r\n";
    if (write_tls(ssl, head)) write_body(ssl, answer, answer.drop_after.value_or(length));
    // A cut connection ends without the closing message, as a dropped one does.
    if (!answer.drop_after) SSL_shutdown(ssl);
  }
  // SSL_set_fd does not hand over ownership of the socket, so it is closed separately.
  SSL_free(ssl);
  ::close(connection);
}

}  // namespace

HttpsTestServer::HttpsTestServer(const std::filesystem::path& certificate, const std::filesystem::path& key,
                                 TestHandler handler)
    : tls_(std::make_unique<Tls>()),
      listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)),
      wake_(::eventfd(0, EFD_CLOEXEC)),
      handler_(std::move(handler)) {
  tls_->context = SSL_CTX_new(TLS_server_method());
  if (tls_->context == nullptr ||
      SSL_CTX_use_certificate_chain_file(tls_->context, certificate.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(tls_->context, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("the test server cannot load its certificate");
  }
  // The port stays 0, which lets the system pick a free one; getsockname then reads back which it
  // was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_.get(), 16) != 0 ||
      ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("the test server cannot listen");
  }
  port_ = ntohs(address.sin_port);
  // Started last, because serve uses the context and the listening socket at once.
  thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
}

HttpsTestServer::~HttpsTestServer() {
  // The flag alone would not end a poll that waits without a timeout, so the write below wakes it.
  // A connection being answered is finished first.
  thread_.request_stop();
  const std::uint64_t one = 1;
  (void)!::write(wake_.get(), &one, sizeof one);
}

void HttpsTestServer::serve(std::stop_token stop) {
  // A client that hangs up while the answer is written must not end the test
  // program: the write fails with EPIPE instead, its signal held on this thread.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  while (!stop.stop_requested()) {
    pollfd watched[2] = {{listener_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    // The wake-up is looked at before the listener, so a client still waiting at shutdown is not
    // accepted. A failed poll ends the thread as well.
    if (::poll(watched, 2, -1) < 0 || (watched[1].revents & POLLIN) != 0) return;
    const int connection = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0) answer_connection(tls_->context, connection, handler_);
  }
}

TestCertificate make_test_certificate(const std::filesystem::path& folder, const std::string& name) {
  TestCertificate made{.certificate = folder / (name + ".crt"), .key = folder / (name + ".key")};
  const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                              " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                              made.key.string() + "' -out '" + made.certificate.string() + "' 2>/dev/null";
  // Needs the openssl program on the machine; its own messages are discarded, so the exception is
  // all that a failure shows.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl cannot make the test certificate");
  return made;
}

}  // namespace tonwick
