#pragma once
// Where the program's data files (the translation tables in Localization/) are:
// $ORV_RESOURCES when set; else <prefix>/share/orvelline for an executable installed in
// <prefix>/bin, when that folder exists; else the source tree's resources/ folder, for runs
// from the build tree.

#include <filesystem>

namespace orv::services {

std::filesystem::path resourcesDirectory();

}  // namespace orv::services
