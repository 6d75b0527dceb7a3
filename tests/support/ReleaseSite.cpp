/*
 * Runs the test's release site on a thread of its own. One poll loop accepts connections, reads
 * each request up to its blank line, looks the path up in the table serve() fills and writes the
 * reply as the socket takes it. That table and the request counts are shared with the test's
 * threads under one mutex. publish() builds the feed, signs exactly those bytes and serves both
 * with the package. The recorders at the end keep what an update engine reports or hands over, for
 * the test to compare.
 */
#include "support/ReleaseSite.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "base/Base64.h"
#include "base/Files.h"

namespace orv::test {

namespace {

// A connection is in one of three states: reading while `reply` is empty, writing while it isn't,
// or held. An `fd` of -1 marks it as finished until the loop erases it.
struct Client {
  int fd = -1;
  std::string request;
  std::string reply;  // what is left to send
  bool held = false;  // reads on, never answers
};

std::string reasonOf(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    default:
      return "Status";
  }
}

}  // namespace

// The port in `addr` stays 0, so bind() picks a free one and getsockname() reads back which. The
// socket already listens before the thread starts, so a client may connect as soon as the
// constructor returns.
LoopbackHttpServer::LoopbackHttpServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot start the loopback HTTP server");
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { loop(); });
}

// The byte in the pipe ends a poll() that would otherwise wait without limit. The join comes
// before the closes because the loop still uses these descriptors until it returns.
LoopbackHttpServer::~LoopbackHttpServer() {
  const char stop = 'x';
  (void)!::write(wake_[1], &stop, 1);
  thread_.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void LoopbackHttpServer::serve(const std::string& path, Response response) {
  std::lock_guard lock(mutex_);
  responses_[path] = std::move(response);
}

std::string LoopbackHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

int LoopbackHttpServer::requests(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = requests_.find(path);
  return it == requests_.end() ? 0 : it->second;
}

// The predicate is tested before the first wait, so a count reached earlier returns at once. False
// means the time ran out.
bool LoopbackHttpServer::waitForRequests(const std::string& path, int count, double seconds) const {
  std::unique_lock lock(mutex_);
  return requested_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
    auto it = requests_.find(path);
    return it != requests_.end() && it->second >= count;
  });
}

void LoopbackHttpServer::loop() {
  std::vector<Client> clients;
  for (;;) {
    // Rebuilt each round: the pipe is entry 0, the listener entry 1 and client i entry i + 2. A
    // client is polled for writing only while it has a reply left, as an idle socket is nearly
    // always writable and would keep the loop spinning.
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const auto& c : clients)
      fds.push_back({c.fd, static_cast<short>(c.reply.empty() ? POLLIN : POLLOUT), 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    // Stopping comes first, so replies still under way are dropped.
    if (fds[0].revents != 0) break;
    if (fds[1].revents & POLLIN) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) clients.push_back({fd, "", "", false});
    }
    // Bounded by `fds`, not `clients`: a connection accepted just above has no entry yet and waits
    // for the next round. Finished clients are only marked here and erased after the loop, which
    // keeps i - 2 pointing at the right one.
    for (std::size_t i = 2; i < fds.size(); ++i) {
      Client& c = clients[i - 2];
      if (fds[i].revents == 0) continue;
      if (!c.reply.empty()) {
        // Without MSG_NOSIGNAL, a client that hung up early would end the test binary with
        // SIGPIPE. A short send leaves the rest in `reply` for a later round.
        const ssize_t n = ::send(c.fd, c.reply.data(), c.reply.size(), MSG_NOSIGNAL);
        if (n > 0) c.reply.erase(0, static_cast<std::size_t>(n));
        if (n <= 0 || c.reply.empty()) {
          ::close(c.fd);
          c.fd = -1;
        }
        continue;
      }
      char buffer[4096];
      const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        ::close(c.fd);
        c.fd = -1;
        continue;
      }
      // A held client is still read, so that its hang-up is noticed and the descriptor closed.
      if (c.held) continue;
      c.request.append(buffer, static_cast<std::size_t>(n));
      if (c.request.find("\r\n\r\n") == std::string::npos) continue;
      // "GET /path HTTP/1.1"
      const auto start = c.request.find(' ') + 1;
      // For "GET /feed.json HTTP/1.1" the first space is at 3, so `start` is 4, the next space is
      // at 14 and the path is the 10 characters between.
      const std::string path = c.request.substr(start, c.request.find(' ', start) - start);
      Response r{404, "not found", true, "", true};
      {
        // The response is copied under the lock, so serve() may replace it while this one is being
        // sent. Unknown and unanswered paths count as requests too.
        std::lock_guard lock(mutex_);
        ++requests_[path];
        if (auto it = responses_.find(path); it != responses_.end()) r = it->second;
      }
      requested_.notify_all();
      if (!r.answers) {
        c.held = true;
        continue;
      }
      c.reply = "HTTP/1.1 " + std::to_string(r.status) + " " + reasonOf(r.status) + "\r\n" + r.headers +
                (r.announcesLength ? "Content-Length: " + std::to_string(r.body.size()) + "\r\n" : "") +
                "Connection: close\r\n\r\n" + r.body;
    }
    std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
  }
  for (const auto& c : clients) ::close(c.fd);
}

SigningKey::SigningKey() : key_(nullptr) {
  // `key_` must be null here: keygen then allocates the key, which the destructor frees.
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  if (ctx == nullptr || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &key_) != 1)
    throw std::runtime_error("cannot make an Ed25519 key");
  EVP_PKEY_CTX_free(ctx);
}

SigningKey::~SigningKey() { EVP_PKEY_free(key_); }

base::Bytes SigningKey::publicKey() const {
  base::Bytes raw(32);
  std::size_t n = raw.size();
  EVP_PKEY_get_raw_public_key(key_, raw.data(), &n);
  raw.resize(n);
  return raw;
}

std::string SigningKey::signatureFile(std::string_view document) const {
  base::Bytes signature(64);
  std::size_t n = signature.size();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 hashes internally, so no digest is named and the document is signed in a single call.
  if (EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_) != 1 ||
      EVP_DigestSign(ctx, signature.data(), &n, reinterpret_cast<const unsigned char*>(document.data()),
                     document.size()) != 1)
    throw std::runtime_error("cannot sign");
  EVP_MD_CTX_free(ctx);
  return base::encodeBase64(signature) + "\n";
}

std::string sha256Hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), digest, &n, EVP_sha256(), nullptr);
  return base::toHex(base::ByteView(digest, n));
}

// The values are pasted in without JSON escaping, so they must hold no quotes or backslashes. A
// set `size` or `sha256` replaces the true one, which lets a test publish a feed that contradicts
// its package.
std::string ReleaseSite::feedDocument(const Release& r) const {
  return "{\"version\": \"" + r.version + "\", \"displayVersion\": \"" + r.displayVersion +
         "\", \"package\": \"" + server.url("/package.deb") +
         "\", \"size\": " + std::to_string(r.size.value_or(r.package.size())) + ", \"sha256\": \"" +
         r.sha256.value_or(sha256Hex(r.package)) + "\", \"releaseNotes\": \"https://example.org/notes/" +
         r.displayVersion + ".html\"}\n";
}

void ReleaseSite::publish(const Release& r) {
  using Response = LoopbackHttpServer::Response;
  const std::string document = feedDocument(r);
  server.serve("/feed.json", Response::ok(document));
  server.serve("/feed.json.sig", Response::ok(key.signatureFile(document)));
  server.serve("/package.deb", Response::ok(r.package));
}

// `events` has no lock, so the reports and the test's reads must not overlap on different threads.
void RecordingDelegate::updateFound(const platform::UpdateItem& item) {
  events.push_back("found " + item.displayVersion + " (" + item.version + ")");
}
void RecordingDelegate::noUpdateFound() { events.push_back("none"); }
void RecordingDelegate::cycleFinished(const std::optional<platform::UpdateError>& error) {
  events.push_back(error ? "finished " + std::to_string(error->code) : "finished");
}
void RecordingDelegate::willInstall(const platform::UpdateItem& item) {
  events.push_back("installing " + item.displayVersion);
}

bool RecordingInstaller::fits() {
  std::lock_guard lock(mutex_);
  return fits_;
}

platform::linux_::InstallOutcome RecordingInstaller::install(const std::filesystem::path& package) {
  std::lock_guard lock(mutex_);
  // A failed read still adds an entry, so the number of entries equals the number of install()
  // calls.
  installed_.push_back(base::readTextFile(package, 1 << 26).valueOr("<unreadable>"));
  return outcome_;
}

void RecordingInstaller::answer(bool fits, platform::linux_::InstallOutcome outcome) {
  std::lock_guard lock(mutex_);
  fits_ = fits;
  outcome_ = std::move(outcome);
}

std::vector<std::string> RecordingInstaller::installed() const {
  std::lock_guard lock(mutex_);
  return installed_;
}

}  // namespace orv::test
