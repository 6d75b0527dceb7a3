/*
 * Picks the data folder anew on each call; only the installed candidate is checked for existence,
 * the other two are returned as they stand.
 */
#include "services/Resources.h"

#include <cstdlib>

#include "base/Files.h"

#ifndef ORV_SOURCE_RESOURCES_DIR
#error "ORV_SOURCE_RESOURCES_DIR names the source tree's resources folder (src/CMakeLists.txt)"
#endif

namespace orv::services {

std::filesystem::path resourcesDirectory() {
  if (const char* named = std::getenv("ORV_RESOURCES"); named != nullptr && named[0] != '\0') return named;
  if (auto exe = base::executablePath(); !exe.empty()) {
    // Two levels up from the file: /opt/bin/app gives /opt/share/orvelline.
    auto installed = exe.parent_path().parent_path() / "share" / "orvelline";
    std::error_code ec;
    if (std::filesystem::is_directory(installed, ec)) return installed;
  }
  return ORV_SOURCE_RESOURCES_DIR;
}

}  // namespace orv::services
