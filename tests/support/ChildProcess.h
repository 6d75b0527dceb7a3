#pragma once
// Child processes for tests that need several processes at once. A child starts with a
// pipe as its standard input; the helpers wait for it to close before they act, so that
// releasing a few children lets them go at the same moment. Its standard output is
// collected.

#include <sys/types.h>

#include <string>
#include <vector>

namespace orv::test {

class ChildProcess {
 public:
  // Starts argv[0] with argv; a child that cannot be started ends with status 127.
  explicit ChildProcess(const std::vector<std::string>& argv);
  // A child still running is killed (by its pid) and reaped.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Closes the child's standard input.
  void release();

  struct Outcome {
    int exitStatus = -1;  // -1: killed, or still running at the deadline
    std::string output;
  };
  // Reads the child's output to its end and reaps it; a child that has not ended within
  // `seconds` is killed.
  Outcome wait(double seconds = 30);

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};

// The program of tests/helpers/TestHelper.cpp.
std::string testHelper();

}  // namespace orv::test
