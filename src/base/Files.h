#pragma once
// File helpers with the guarantees the stores need: writes replace a file atomically
// (a crash leaves the old or the new content, never a mix), reads are bounded.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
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
// The first `maxBytes` bytes of the file (all of it when shorter): unlike readFile, a
// longer file is cut, not refused.
Result<std::string> readFileHead(const fs::path& path, std::size_t maxBytes);

// Renames a damaged file that must not be lost to "<file>.damaged-YYYYMMDD-HHMMSS" (with
// "-2", "-3"... when that name is taken) and returns the new path.
Result<fs::path> keepAside(const fs::path& file);

// An exclusive flock(2) on "<file>.lock", held while the object lives: serializes the
// read-change-write of `file` between processes. The lock file is never removed (removing
// it would let two processes lock different files).
class FileLock {
 public:
  static Result<FileLock> take(const fs::path& file);
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_;
};

// Creates the directory and missing parents; the last one gets `mode` when it is created.
Status ensureDirectory(const fs::path& path, mode_t mode = 0755);

// Takes every permission of group and others from an existing file or directory (a
// symbolic link is not followed): when its mode grants any, it becomes `ownerMode`.
// Returns the mode it had when it was changed, nothing when it was owner-only already or
// is missing.
Result<std::optional<mode_t>> makeOwnerOnly(const fs::path& path, mode_t ownerMode);

// $HOME, else the password database's home of the current user.
fs::path homeDirectory();
// $XDG_CONFIG_HOME or ~/.config; $XDG_DATA_HOME or ~/.local/share; $XDG_CACHE_HOME or
// ~/.cache (relative values ignored).
fs::path xdgConfigHome();
fs::path xdgDataHome();
fs::path xdgCacheHome();

// The running program's file (/proc/self/exe), or empty when it cannot be told.
fs::path executablePath();

}  // namespace orv::base
