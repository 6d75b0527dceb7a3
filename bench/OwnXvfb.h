#pragma once
// An Xvfb of the benchmark's own for runs without DISPLAY: started on a free display,
// DISPLAY set to it, stopped by pid when the object goes (support/OwnXServer.h).

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "support/OwnXServer.h"

namespace orv::bench {

class OwnXvfb {
 public:
  // Starts one with a screen such as "3840x2160x24" unless DISPLAY is set; false when
  // there is no server to use.
  bool ensure(const std::string& screen) {
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0') return true;
    server_ = std::make_unique<test::OwnXServer>(screen, std::vector<std::string>{"-noreset"});
    if (!server_->ok()) return false;
    setenv("DISPLAY", server_->name().c_str(), 1);
    std::printf("started Xvfb on %s (pid %d)\n", server_->name().c_str(), static_cast<int>(server_->pid()));
    return true;
  }

  void stop() { server_.reset(); }

 private:
  std::unique_ptr<test::OwnXServer> server_;
};

}  // namespace orv::bench
