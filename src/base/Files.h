#pragma once
// File helpers with the guarantees the stores need: writes replace a file atomically
// (a crash leaves the old or the new content, never a mix), reads are bounded.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/Bytes.h"
#include "base/Result.h"

namespace orv::base {

namespace fs = std::filesystem;

// Writes `data` to a new temporary file beside `path` (created with O_EXCL and `mode`),
// fsyncs it, renames it over `path` and fsyncs the directory.
Status writeFileAtomic(const fs::path& path, ByteView data, mode_t mode = 0600);

// The whole file, refused when it is larger than `maxBytes`.
Result<Bytes> readFile(const fs::path& path, std::size_t maxBytes);
Result<std::string> readTextFile(const fs::path& path, std::size_t maxBytes);
// The last `maxBytes` bytes of the file (all of it when shorter); reads only those.
Result<std::string> readFileTail(const fs::path& path, std::size_t maxBytes);

// Creates the directory and missing parents; the last one gets `mode` when it is created.
Status ensureDirectory(const fs::path& path, mode_t mode = 0755);

// $HOME, else the password database's home of the current user.
fs::path homeDirectory();
// $XDG_CONFIG_HOME or ~/.config; $XDG_DATA_HOME or ~/.local/share (relative values ignored).
fs::path xdgConfigHome();
fs::path xdgDataHome();

}  // namespace orv::base
