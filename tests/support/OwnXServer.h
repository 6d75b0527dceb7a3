#pragma once
// An Xvfb of a test's or benchmark's own, on a free display number (the server writes the
// number it took to a pipe, -displayfd), stopped by its pid when the object goes. For tests
// that need a screen of a given size or layout without disturbing the shared server, or
// that take the server away under a client.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace orv::test {

class OwnXServer {
 public:
  // `screen` as Xvfb takes it ("1440x900x24"); `extra` further arguments.
  explicit OwnXServer(const std::string& screen, std::vector<std::string> extra = {}) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    char c = 0;
    while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~OwnXServer() { stop(SIGTERM); }
  OwnXServer(const OwnXServer&) = delete;
  OwnXServer& operator=(const OwnXServer&) = delete;

  bool ok() const { return !name_.empty(); }
  // ":12", for XOpenDisplay and DISPLAY; empty when the server did not start.
  const std::string& name() const { return name_; }
  pid_t pid() const { return pid_; }
  // Takes the server away at once, under its clients (SIGKILL).
  void kill() { stop(SIGKILL); }

 private:
  void stop(int signal) {
    if (pid_ > 0 && ::kill(pid_, signal) == 0) waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

  pid_t pid_ = 0;
  std::string name_;
};

}  // namespace orv::test
