/*
 * Checks which addresses an HTTP fetch accepts and how it fails. The address rules are tested
 * without a connection; certificate checks, body limits and redirects run against servers on
 * loopback. Failures are told apart by error code, and request or connection counters show whether
 * a server was really reached.
 */
#include "platform/linux/internal/HttpFetch.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "support/ReleaseSite.h"

namespace orv::platform::linux_::internal {
namespace {

using Response = test::LoopbackHttpServer::Response;

// Given as the last argument of each fetch here; being const, it stays false, so no fetch is told
// to stop.
const std::atomic<bool> kGoOn{false};

// TLS on loopback with a certificate made for the test, which no client trusts. It
// answers every request it gets through a completed handshake with "hello".
class SelfSignedTlsServer {
 public:
  // Makes a key and a certificate signed with that same key, then listens on a free port. The
  // listener and the port are ready before the thread starts, since serve() and url() depend on
  // them.
  SelfSignedTlsServer() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from an hour ago to an hour ahead, so the dates give no reason for a refusal.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    X509_set_issuer_name(cert, name);
    // Signing comes last because the signature covers the fields set above.
    X509_sign(cert, key, EVP_sha256());
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (key == nullptr || ctx_ == nullptr || SSL_CTX_use_certificate(ctx_, cert) != 1 ||
        SSL_CTX_use_PrivateKey(ctx_, key) != 1)
      throw std::runtime_error("cannot make the test certificate");
    // The context holds its own references to the certificate and the key, so both can be released
    // here.
    X509_free(cert);
    EVP_PKEY_free(key);

    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The port stays 0, which lets the system pick a free one; getsockname() then reads it back.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("cannot listen");
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The thread is joined before the listener is closed and the context freed, because serve() uses
  // both.
  ~SelfSignedTlsServer() {
    ::shutdown(listener_, SHUT_RDWR);  // ends the accept() the thread waits in
    thread_.join();
    ::close(listener_);
    SSL_CTX_free(ctx_);
  }

  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/feed.json"; }
  int handshakesBegun() const { return begun_; }

 private:
  void serve() {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      // Counted before the handshake, so a client that turns the certificate down is counted too.
      ++begun_;
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) {
        char request[4096];
        if (SSL_read(ssl, request, sizeof request) > 0) {
          const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";
          SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
        }
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      ::close(fd);
    }
  }

  SSL_CTX* ctx_ = nullptr;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  // Atomic because the server thread raises it while the test reads it.
  std::atomic<int> begun_{0};
  std::thread thread_;
};

TEST(HttpFetch, HttpsAnywhereAndPlainHttpOnlyToALoopbackNumber) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://updates.example.org/feed.json", true},
      {"HTTPS://updates.example.org/feed.json", true},
      {"http://127.0.0.1:8080/feed.json", true},
      {"http://127.8.9.10/feed.json", true},
      {"http://[::1]:8080/feed.json", true},
      {"http://localhost/feed.json", false},  // a name can be made to point anywhere
      {"http://example.org/feed.json", false},
      {"http://127.0.0.1.example.org/feed.json", false},
      {"http://128.0.0.1/feed.json", false},
      {"http://[::ffff:127.0.0.1]/feed.json", false},
      {"ftp://127.0.0.1/feed.json", false},
      {"file:///etc/passwd", false},
      {"feed.json", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(checkAddress(c.url).ok(), c.allowed);
  }
  // httpGet() applies the same rule itself, so a caller that skips checkAddress() is refused as
  // well.
  auto refused = httpGet("http://example.org/feed.json", 100, {}, kGoOn);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, base::Errc::unsupported);
}

TEST(HttpFetch, CertificatesAreAlwaysVerified) {
  SelfSignedTlsServer server;
  auto got = httpGet(server.url(), 100, {}, kGoOn);
  ASSERT_FALSE(got.ok()) << "a certificate nobody vouches for was accepted";
  EXPECT_EQ(got.error().code, base::Errc::io);
  // The text must name the certificate, so a failure for some other reason, such as a refused
  // connection, doesn't pass.
  EXPECT_NE(got.error().text.find("certificate"), std::string::npos) << got.error().text;
  EXPECT_GE(server.handshakesBegun(), 1);
}

TEST(HttpFetch, ABodyBeyondTheLimitIsRefusedWhetherOrNotItsLengthIsAnnounced) {
  test::LoopbackHttpServer server;
  // Without an announced length the excess shows only while the body arrives, so both ways need
  // testing. The limit is inclusive: 100 bytes pass, 101 don't.
  for (bool announced : {true, false}) {
    SCOPED_TRACE(announced ? "Content-Length" : "until the close");
    Response fits = Response::ok(std::string(100, 'x'));
    fits.announcesLength = announced;
    server.serve("/fits", fits);
    Response over = Response::ok(std::string(101, 'x'));
    over.announcesLength = announced;
    server.serve("/over", over);

    auto body = httpGet(server.url("/fits"), 100, {}, kGoOn);
    ASSERT_TRUE(body.ok()) << body.error().text;
    EXPECT_EQ(body->size(), 100u);
    auto refused = httpGet(server.url("/over"), 100, {}, kGoOn);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, base::Errc::invalidInput);
  }
}

TEST(HttpFetch, RedirectsAreFollowedOnlyToHttps) {
  test::LoopbackHttpServer server;
  server.serve("/feed.json", Response::ok("feed"));
  Response moved = Response::failing(302);
  // The target is a loopback address that would be accepted if asked for directly; it is refused
  // here because the redirect leads to plain HTTP.
  moved.headers = "Location: " + server.url("/feed.json") + "\r\n";
  server.serve("/moved", moved);
  EXPECT_FALSE(httpGet(server.url("/moved"), 100, {}, kGoOn).ok());
  EXPECT_EQ(server.requests("/moved"), 1);
  // The refusal comes before any request to the target.
  EXPECT_EQ(server.requests("/feed.json"), 0);
}

}  // namespace
}  // namespace orv::platform::linux_::internal
