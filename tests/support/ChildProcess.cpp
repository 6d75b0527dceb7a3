/*
 * Spawns a child with pipes on its standard input and output, and gathers its output until end of
 * file or a deadline. The constructor leaves the parent one end of each pipe, release() closes the
 * input end, and wait() drains the output before reaping. A child that blocks until its input ends
 * needs release() before wait(), or it runs into the deadline.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace orv::test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  int in[2], out[2];
  // Close-on-exec keeps these ends out of children spawned later; an inherited copy of the write
  // end would hold this child's input open after release(). The dup2 actions below clear the flag
  // on the child's own two.
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  input_ = in[1];
  output_ = out[0];
}

ChildProcess::~ChildProcess() {
  release();
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (output_ >= 0) ::close(output_);
}

void ChildProcess::release() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

ChildProcess::Outcome ChildProcess::wait(double seconds) {
  Outcome outcome;
  if (pid_ <= 0) {
    outcome.exitStatus = 127;
    return outcome;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (output_ >= 0) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{output_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    ssize_t n = ::read(output_, buffer, sizeof buffer);
    if (n <= 0) {
      ::close(output_);
      output_ = -1;
      break;
    }
    outcome.output.append(buffer, static_cast<std::size_t>(n));
  }
  // Still open only when the deadline ended the loop; without the kill, waitpid could block.
  if (output_ >= 0) ::kill(pid_, SIGKILL);  // past the deadline
  int status = 0;
  if (::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
  // Keeps the destructor from signalling a reaped pid, which the system may have reused.
  pid_ = -1;
  return outcome;
}

std::string testHelper() { return ORV_TEST_HELPER; }

}  // namespace orv::test
