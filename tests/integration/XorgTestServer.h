#pragma once
// The Xorg test server with the dummy video driver that scripts/test starts once per run for
// the tests that need real RandR outputs (xorg_dummy.sh): 16 outputs DUMMY0 to
// DUMMY15, each with a CRTC of its own, DUMMY0 the physical screen at 1920x1080 and the
// framebuffer able to grow to 8192x4096.

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace orv::test {

struct XorgTestServer {
  std::string display;  // ":N", empty when there is none
  std::string missing;  // why there is none
};

inline XorgTestServer xorgTestServer() {
  const char* state = std::getenv("ORV_XORG_STATE");
  if (state == nullptr || *state == 0) return {"", "no Xorg test server (scripts/test starts it, as root)"};
  std::ifstream in(state);
  if (!in) return {"", "no Xorg test server (its state file is missing)"};
  XorgTestServer server;
  long pid = 0;
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "display") server.display = value;
    if (key == "reason") server.missing = value;
    if (key == "pid") pid = std::atol(value.c_str());
  }
  if (!server.missing.empty()) server.display.clear();
  if (!server.display.empty() && (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0)) {
    server = {"", "the Xorg test server has gone"};
  }
  if (server.display.empty() && server.missing.empty()) server.missing = "no Xorg test server";
  return server;
}

}  // namespace orv::test
