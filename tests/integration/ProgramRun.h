#pragma once
// Runs a program to its end in a process of its own, with its standard output and error
// in files, the environment changed as asked, and a time limit (then it is killed).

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

// `env`: variables to set, or with nullopt to remove; everything else is inherited.
inline ProgramRun runProgram(std::vector<std::string> argv,
                             const std::map<std::string, std::optional<std::string>>& env,
                             const std::filesystem::path& workDir, double limitSeconds) {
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
  std::vector<char*> envp, args;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  const auto outFile = workDir / "program.out", errFile = workDir / "program.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ProgramRun run;
  pid_t pid = -1;
  const auto started = std::chrono::steady_clock::now();
  if (::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) {
    const auto deadline = started + std::chrono::duration<double>(limitSeconds);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        run.timedOut = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!run.timedOut && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  run.out = base::readTextFile(outFile, 1 << 20).valueOr("");
  run.err = base::readTextFile(errFile, 1 << 20).valueOr("");
  return run;
}

}  // namespace orv::test
