// The release tool (scripts/sign-release, Python) and the update engine agree: a feed it
// signs for a package is accepted, and the engine hands exactly that package over.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <fstream>

#include "base/Base64.h"
#include "base/Files.h"
#include "base/ManualQueue.h"
#include "platform/linux/FeedUpdateEngine.h"
#include "platform/sim/MemoryDefaults.h"
#include "support/ReleaseSite.h"
#include "support/TestSupport.h"

extern char** environ;

namespace orv::platform::linux_ {
namespace {

namespace fs = std::filesystem;
using Response = test::LoopbackHttpServer::Response;

class ReleaseToolTest : public testing::Test {
 protected:
  struct Ran {
    int status = -1;
    std::string out;
  };
  // scripts/sign-release with these arguments; its standard output.
  Ran tool(std::vector<std::string> args) {
    args.insert(args.begin(),
                {"/usr/bin/python3", (test::sourceDir() / "scripts" / "sign-release").string()});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path out = dir_ / "tool.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    Ran ran;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ran.out = base::readTextFile(out, 1 << 16).valueOr("");
    return ran;
  }

  test::TempDir dir_;
  test::ScopedEnv passphrase_{"ORV_RELEASE_PASSPHRASE", "eine lange Passphrase"};
};

TEST_F(ReleaseToolTest, AFeedTheToolSignedIsAcceptedAndItsPackageInstalled) {
  const fs::path key = dir_ / "release-key.pem";
  auto made = tool({"keygen", key.string()});
  ASSERT_EQ(made.status, 0);
  struct stat st {};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(base::readTextFile(key, 4096).valueOr("").find("-----BEGIN ENCRYPTED PRIVATE KEY-----"), 0u);
  auto publicKey = base::decodeBase64(made.out.substr(0, made.out.find('\n')));
  ASSERT_TRUE(publicKey.has_value()) << made.out;
  EXPECT_EQ(tool({"public-key", key.string()}).out, made.out);

  test::LoopbackHttpServer server;
  const std::string package(20000, 'q');
  std::ofstream(dir_ / "orvelline_1.5_amd64.deb", std::ios::binary) << package;
  const fs::path feed = dir_ / "feed.json";
  ASSERT_EQ(tool({"sign", key.string(), "--package", (dir_ / "orvelline_1.5_amd64.deb").string(), "--url",
                  server.url("/orvelline_1.5_amd64.deb"), "--version", "60", "--display-version", "1.5",
                  "--out", feed.string()})
                .status,
            0);
  server.serve("/feed.json", Response::ok(base::readTextFile(feed, 1 << 16).valueOr("")));
  server.serve("/feed.json.sig",
               Response::ok(base::readTextFile(dir_ / "feed.json.sig", 1 << 16).valueOr("")));
  server.serve("/orvelline_1.5_amd64.deb", Response::ok(package));

  base::ManualQueue queue;
  auto defaults = std::make_shared<sim::MemoryDefaults>();
  defaults->set(FeedUpdateEngine::kAutoCheckKey, false);
  auto installer = std::make_shared<test::RecordingInstaller>();
  auto recorder = std::make_shared<test::RecordingDelegate>();
  auto engine = std::make_shared<FeedUpdateEngine>(
      FeedUpdateEngine::Config{server.url("/feed.json"), *publicKey, "1.4", "57", dir_ / "updates", {}},
      defaults, installer, &queue);
  engine->start(recorder);
  engine->checkForUpdates();
  ASSERT_TRUE(queue.runUntil([&] { return !engine->checking(); }, 30));
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"found 1.5 (60)", "installing 1.5", "finished"}));
  EXPECT_EQ(installer->installed(), std::vector<std::string>{package});
}

TEST_F(ReleaseToolTest, RefusesAKeyInsideTheRepositoryAndAPlainHttpPackage) {
  const fs::path inside = test::sourceDir() / "release-key.pem";
  EXPECT_NE(tool({"keygen", inside.string()}).status, 0);
  EXPECT_FALSE(fs::exists(inside));

  const fs::path key = dir_ / "key.pem";
  ASSERT_EQ(tool({"keygen", key.string()}).status, 0);
  EXPECT_NE(tool({"keygen", key.string()}).status, 0) << "an existing key is never overwritten";
  std::ofstream(dir_ / "p.deb") << "paket";
  EXPECT_NE(
      tool({"sign", key.string(), "--package", (dir_ / "p.deb").string(), "--url", "http://example.org/p.deb",
            "--version", "60", "--display-version", "1.5", "--out", (dir_ / "feed.json").string()})
          .status,
      0);
  EXPECT_FALSE(fs::exists(dir_ / "feed.json"));
}

}  // namespace
}  // namespace orv::platform::linux_
