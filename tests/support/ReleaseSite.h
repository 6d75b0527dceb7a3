#pragma once
// A release site for the update tests: a small HTTP server on 127.0.0.1 (its own thread)
// serving a feed signed with a key made for the test, its signature and the package.

#include <openssl/types.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/Bytes.h"
#include "platform/UpdateEngine.h"
#include "platform/linux/PackageInstaller.h"

namespace orv::test {

// HTTP/1.1 on a free loopback port; every answer closes its connection.
class LoopbackHttpServer {
 public:
  struct Response {
    int status = 200;
    std::string body;
    bool answers = true;          // false: reads the request and never answers
    std::string headers;          // further header lines, each ending in "\r\n"
    bool announcesLength = true;  // false: no Content-Length, the end of the body is the close

    static Response ok(std::string body) { return {200, std::move(body), true, "", true}; }
    static Response failing(int code) { return {code, "", true, "", true}; }
    static Response never() { return {200, "", false, "", true}; }
  };

  LoopbackHttpServer();
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // What a GET of `path` ("/feed.json") gets; unknown paths get 404. Any thread.
  void serve(const std::string& path, Response response);
  // "http://127.0.0.1:<port><path>"
  std::string url(std::string_view path) const;
  // GETs of `path` received so far.
  int requests(const std::string& path) const;
  // Waits (real time, at most `seconds`) until `count` GETs of `path` have arrived.
  bool waitForRequests(const std::string& path, int count, double seconds = 10) const;

 private:
  void loop();

  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable requested_;
  std::map<std::string, Response> responses_;
  std::map<std::string, int> requests_;
  std::thread thread_;
};

// An Ed25519 key pair made for one test.
class SigningKey {
 public:
  SigningKey();
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  base::Bytes publicKey() const;  // 32 bytes
  // The detached signature file of `document`: the Base64 of its 64 bytes and a line break.
  std::string signatureFile(std::string_view document) const;

 private:
  EVP_PKEY* key_;
};

std::string sha256Hex(std::string_view data);

class ReleaseSite {
 public:
  struct Release {
    std::string version = "60";
    std::string displayVersion = "1.5";
    std::string package = std::string(3000, 'p');  // the package's bytes
    std::optional<std::string> sha256;             // what the feed claims (default: the true one)
    std::optional<std::uint64_t> size;             // likewise
  };

  // Signs the release's feed and serves it with the signature and the package.
  void publish(const Release& release);
  // The signed feed document of a release (as publish() serves it).
  std::string feedDocument(const Release& release) const;

  std::string feedAddress() const { return server.url("/feed.json"); }
  int packageDownloads() const { return server.requests("/package.deb"); }

  LoopbackHttpServer server;
  SigningKey key;
};

// Writes each report of an update engine as a short line: "found 1.5 (60)", "none",
// "installing 1.5", "finished", "finished 3001".
class RecordingDelegate final : public platform::UpdateEngine::Delegate {
 public:
  void updateFound(const platform::UpdateItem& item) override;
  void noUpdateFound() override;
  void cycleFinished(const std::optional<platform::UpdateError>& error) override;
  void willInstall(const platform::UpdateItem& item) override;

  std::vector<std::string> events;
};

// An installer that keeps what it was handed (read at the moment of the hand-over) and
// answers as the test says. Called on the engine's worker thread.
class RecordingInstaller final : public platform::linux_::PackageInstaller {
 public:
  bool fits() override;
  platform::linux_::InstallOutcome install(const std::filesystem::path& package) override;

  void answer(bool fits, platform::linux_::InstallOutcome outcome);
  // The contents of every package handed over, in order.
  std::vector<std::string> installed() const;

 private:
  mutable std::mutex mutex_;
  bool fits_ = true;
  platform::linux_::InstallOutcome outcome_{platform::linux_::InstallOutcome::Kind::installed, ""};
  std::vector<std::string> installed_;
};

}  // namespace orv::test
