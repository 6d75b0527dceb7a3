// A second process for the tests that need several at once (support/ChildProcess.h). It
// prepares what its command needs, waits until its standard input closes, then acts:
//
//   TestHelper install-id <defaults file>   prints SystemInfo::installID() of that store
//   TestHelper log <log file> <message>     logs the message into that file

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/Facilities.h"
#include "platform/linux/JsonFileDefaults.h"
#include "platform/sim/SimFacilities.h"
#include "services/Log.h"
#include "services/SystemInfo.h"

namespace {

void waitForRelease() {
  char c;
  while (::read(STDIN_FILENO, &c, 1) > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orv;
  const std::string command = argc > 1 ? argv[1] : "";
  platform::Facilities f = platform::makeSimFacilities();
  if (command == "install-id" && argc == 3) {
    f.defaults = std::make_shared<platform::linux_::JsonFileDefaults>(argv[2]);
    platform::installFacilities(std::move(f));
    waitForRelease();
    std::printf("%s\n", services::SystemInfo::installID().c_str());
    return 0;
  }
  if (command == "log" && argc == 4) {
    platform::installFacilities(std::move(f));
    services::Log::setFile(argv[2]);
    services::Log::flush();  // the log's queue is running before the release
    waitForRelease();
    services::Log::info(argv[3]);
    services::Log::flush();
    return 0;
  }
  std::fprintf(stderr, "usage: TestHelper install-id <file> | log <file> <message>\n");
  return 2;
}
