#pragma once
// A program run by a test or benchmark beside it: its environment with some variables
// replaced, commands written to its standard input, its standard output read line by
// line (each line kept), its standard error into a file. Stopped by its pid when it goes:
// the input is closed first, then SIGTERM, then SIGKILL.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace orv::test {

class DrivenProcess {
 public:
  // `env`: variables to set (an empty value unsets one). Standard error goes to
  // `errorFile` (nothing: /dev/null).
  DrivenProcess(std::vector<std::string> args, const std::map<std::string, std::string>& env,
                const std::string& errorFile = "") {
    int in[2], out[2];
    if (pipe(in) != 0) return;
    if (pipe(out) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      if (env.count(name) == 0) envText.push_back(entry);
    }
    for (const auto& [name, value] : env) {
      if (!value.empty()) envText.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (auto& s : envText) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.empty() ? "/dev/null" : errorFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
    fcntl(output_, F_SETFL, O_NONBLOCK);
  }
  ~DrivenProcess() {
    closeInput();
    if (pid_ > 0 && !exited(2)) {
      kill(pid_, SIGTERM);
      if (!exited(3)) kill(pid_, SIGKILL);
      exited(5);
    }
    if (output_ >= 0) close(output_);
  }
  DrivenProcess(const DrivenProcess&) = delete;
  DrivenProcess& operator=(const DrivenProcess&) = delete;

  bool ok() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // One command line to the program's standard input.
  void send(const std::string& line) {
    if (input_ < 0) return;
    const std::string text = line + "\n";
    (void)!write(input_, text.data(), text.size());
  }
  void closeInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }

  // The first line from index `from` on that begins with `prefix`, waiting up to
  // `seconds` for it; with its index in lines().
  std::optional<std::pair<std::size_t, std::string>> waitFor(const std::string& prefix, double seconds,
                                                             std::size_t from = 0) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(seconds));
    for (;;) {
      for (std::size_t i = from; i < lines_.size(); ++i) {
        if (lines_[i].rfind(prefix, 0) == 0) return std::pair{i, lines_[i]};
      }
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero() || !readSome(left)) return std::nullopt;
    }
  }
  // Reads what the program has written so far.
  const std::vector<std::string>& lines() {
    readSome(std::chrono::steady_clock::duration::zero());
    return lines_;
  }

  // Waits up to `seconds` for the end: its exit status, or none (still running, killed).
  std::optional<int> wait(double seconds) {
    if (!exited(seconds)) return std::nullopt;
    return status_;
  }

 private:
  // False at the end of the output.
  bool readSome(std::chrono::steady_clock::duration within) {
    if (output_ < 0) return false;
    pollfd p{output_, POLLIN, 0};
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(within).count();
    if (::poll(&p, 1, static_cast<int>(ms)) <= 0) return true;  // nothing yet
    char buffer[4096];
    const ssize_t n = read(output_, buffer, sizeof buffer);
    if (n == 0) return false;
    if (n < 0) return true;
    partial_.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = partial_.find('\n')) != std::string::npos;) {
      lines_.push_back(partial_.substr(0, nl));
      partial_.erase(0, nl + 1);
    }
    return true;
  }
  bool exited(double seconds) {
    if (pid_ <= 0) return true;
    if (done_) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        done_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  pid_t pid_ = 0;
  int input_ = -1;
  int output_ = -1;
  bool done_ = false;
  int status_ = -1;
  std::string partial_;
  std::vector<std::string> lines_;
};

}  // namespace orv::test
