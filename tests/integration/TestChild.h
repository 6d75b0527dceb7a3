#pragma once
// Runs one (disabled) test of this binary in a child process: the tests that need a
// process to die under them (SIGKILL, the watchdog's work) start their other half this way.

#include <poll.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace orv::test {

// Runs the test `suiteDotTest` of /proc/self/exe with `envVar`=1 set and each descriptor
// given as the child's number; its pid, or -1.
inline pid_t spawnTestChild(const std::string& suiteDotTest, const char* envVar,
                            const std::vector<std::pair<int, int>>& fds) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (const auto& [from, to] : fds) posix_spawn_file_actions_adddup2(&actions, from, to);
  std::string a0 = "child", a1 = "--gtest_filter=" + suiteDotTest, a2 = "--gtest_also_run_disabled_tests";
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) envText.emplace_back(*e);
  envText.push_back(std::string(envVar) + "=1");
  std::vector<char*> envp;
  for (auto& s : envText) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// True when `want` arrives on `fd` within `timeoutMs`: how a child says how far it got.
inline bool readsByte(int fd, char want, int timeoutMs = 20000) {
  pollfd p{fd, POLLIN, 0};
  char c = 0;
  return ::poll(&p, 1, timeoutMs) == 1 && ::read(fd, &c, 1) == 1 && c == want;
}

}  // namespace orv::test
