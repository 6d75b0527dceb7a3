#pragma once
// Runs a program to its end in a process of its own, with its standard output and error
// in files, the environment changed as asked, and a time limit (then it is killed); or
// starts one in the background.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/Files.h"

extern char** environ;

namespace orv::test {

struct ProgramRun {
  int status = -1;  // the exit status; -1 when it did not exit by itself
  bool timedOut = false;
  std::string out;
  std::string err;
  double seconds = 0;

  // The standard output's lines, without their newlines.
  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < out.size()) {
      auto end = out.find('\n', start);
      if (end == std::string::npos) end = out.size();
      result.push_back(out.substr(start, end - start));
      start = end + 1;
    }
    return result;
  }
};

// The environment of this process with `env` applied: variables to set, or with nullopt
// to remove; everything else is inherited.
inline std::vector<std::string> environmentWith(
    const std::map<std::string, std::optional<std::string>>& env) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : env) {
    if (value) {
      vars[name] = *value;
    } else {
      vars.erase(name);
    }
  }
  std::vector<std::string> envText;
  for (const auto& [name, value] : vars) envText.push_back(name + "=" + value);
  return envText;
}

// A program running in a process of its own, its output in program.out and program.err of
// `workDir`. It is killed when the object goes and it still runs.
class LaunchedProgram {
 public:
  LaunchedProgram(std::vector<std::string> argv, const std::map<std::string, std::optional<std::string>>& env,
                  const std::filesystem::path& workDir)
      : out_(workDir / "program.out"), err_(workDir / "program.err") {
    auto envText = environmentWith(env);
    std::vector<char*> envp, args;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~LaunchedProgram() {
    if (running()) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  LaunchedProgram(const LaunchedProgram&) = delete;
  LaunchedProgram& operator=(const LaunchedProgram&) = delete;

  pid_t pid() const { return pid_; }
  bool running() {
    if (pid_ <= 0 || exited_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return !exited_;
  }
  // The exit status once it ended within `limitSeconds` (-1 when a signal ended it).
  std::optional<int> awaitExit(double limitSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    while (running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (running()) return std::nullopt;
    return status_;
  }
  std::string err() const { return base::readTextFile(err_, 1 << 20).valueOr(""); }

 private:
  std::filesystem::path out_, err_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = -1;
};

// Runs a program to its end, with the environment changed by `env` (see environmentWith).
inline ProgramRun runProgram(std::vector<std::string> argv,
                             const std::map<std::string, std::optional<std::string>>& env,
                             const std::filesystem::path& workDir, double limitSeconds) {
  ProgramRun run;
  const auto started = std::chrono::steady_clock::now();
  {
    LaunchedProgram program(std::move(argv), env, workDir);
    if (program.pid() > 0) {
      auto status = program.awaitExit(limitSeconds);
      run.timedOut = !status;
      if (status && *status >= 0) run.status = *status;
    }
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  run.out = base::readTextFile(workDir / "program.out", 1 << 20).valueOr("");
  run.err = base::readTextFile(workDir / "program.err", 1 << 20).valueOr("");
  return run;
}

}  // namespace orv::test
