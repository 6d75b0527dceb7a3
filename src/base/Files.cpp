/*
 * Wraps POSIX file calls into helpers that report failures as Result or Status values carrying the
 * path and the system's error text. The readers share one opening step and loops that finish
 * partial transfers, and an Fd closes the descriptor on every return path. Replacing a file goes
 * through a temporary neighbour and a rename, while FileLock keeps its descriptor open for as long
 * as the lock is held. The directory lookups trust an environment variable only when it holds an
 * absolute path.
 */
#include "base/Files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/Random.h"

namespace orv::base {
namespace {

// Takes the errno value as an argument because cleanup calls may overwrite errno before the
// message is built.
Error ioError(const std::string& what, const fs::path& path, int err) {
  return makeError(Errc::io, what + " " + path.string() + ": " + std::strerror(err));
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor to the caller; the destructor then sees -1 and does not close it a second
  // time.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// write() may take only part of the data, so this goes on from where it stopped; a signal merely
// repeats the call.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Success with `got` below `size` means that the file ended first. readUpTo and readFileTail rely
// on this difference.
bool readAll(int fd, std::uint8_t* data, std::size_t size, std::size_t& got) {
  got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, data + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

fs::path xdgDir(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return value;
  return homeDirectory() / fallback;
}

Result<int> openForReading(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file gets its own code, so callers can tell it from a real I/O failure.
    return makeError(errno == ENOENT ? Errc::notFound : Errc::io,
                     "cannot open " + path.string() + ": " + std::strerror(errno));
  }
  return fd;
}

// Reads until the end of the file or `limit` bytes. The size the file system reports only
// sizes the first buffer: sysfs and /proc files claim 4096 or 0 bytes.
bool readUpTo(int fd, std::size_t limit, Bytes& out) {
  struct stat st {};
  // The extra byte lets one pass detect the end: a file of 100 bytes gets a buffer of 101, and 100
  // < 101 stops the loop without growing.
  std::size_t hint =
      ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096;
  out.resize(std::min(limit, hint));
  std::size_t got = 0;
  for (;;) {
    std::size_t n = 0;
    if (!readAll(fd, out.data() + got, out.size() - got, n)) return false;
    got += n;
    if (got < out.size() || out.size() == limit) break;  // end of file, or the limit reached
    // The buffer was filled completely, so there may be more; doubling keeps the number of copies
    // small.
    out.resize(std::min(limit, out.size() * 2));
  }
  out.resize(got);
  return true;
}

}  // namespace

Status writeFileAtomic(const fs::path& path, ByteView data, mode_t mode) {
  fs::path dir = path.parent_path();
  // A bare file name has no parent part; its temporary file belongs in the current directory.
  if (dir.empty()) dir = ".";
  fs::path temp;
  int fd = -1;
  // Only a name that is already taken leads to another try; any other error ends at once.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".tmp-%016llx", static_cast<unsigned long long>(randomNumber()));
    temp = dir / (path.filename().string() + suffix);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0 && errno != EEXIST) return ioError("cannot create", temp, errno);
  }
  if (fd < 0) return ioError("cannot create", temp, EEXIST);
  Fd file(fd);
  // The mode passed to open() is filtered by the umask; owner-only files must stay so.
  if (::fchmod(file.get(), mode) != 0 || !writeAll(file.get(), data.data(), data.size()) ||
      ::fsync(file.get()) != 0) {
    // Saved first, since unlink() may change errno.
    int err = errno;
    ::unlink(temp.c_str());
    return ioError("cannot write", temp, err);
  }
  // Closed by hand because close() can still report a write error, which must stop the rename. The
  // descriptor is released first so that Fd does not close it again.
  if (::close(file.release()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return ioError("cannot close", temp, err);
  }
  // Comes after fsync, so the name never points to content that has not reached the disk. Both
  // names are in one directory, as rename() cannot cross file systems.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return ioError("cannot replace", path, err);
  }
  // Makes the rename itself durable. A failure here is not reported, as the new content is already
  // in place.
  Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.get() >= 0) ::fsync(dirFd.get());
  return Status::success();
}

Result<Bytes> readFile(const fs::path& path, std::size_t maxBytes) {
  auto fd = openForReading(path);
  if (!fd) return fd.error();
  Fd file(*fd);
  // One byte more than allowed tells a file that is too large from one that fits exactly.
  Bytes data;
  // With maxBytes 10 the limit is 11: a file of 10 bytes passes, and one that yields 11 is refused
  // below. SIZE_MAX is left as it is because adding 1 would wrap to 0.
  if (!readUpTo(file.get(), maxBytes == SIZE_MAX ? maxBytes : maxBytes + 1, data)) {
    return ioError("cannot read", path, errno);
  }
  if (data.size() > maxBytes) {
    return makeError(Errc::invalidInput,
                     path.string() + " is larger than " + std::to_string(maxBytes) + " bytes");
  }
  return data;
}

Result<std::string> readTextFile(const fs::path& path, std::size_t maxBytes) {
  auto data = readFile(path, maxBytes);
  if (!data) return data.error();
  return std::string(asText(*data));
}

Result<std::string> readFileTail(const fs::path& path, std::size_t maxBytes) {
  auto fd = openForReading(path);
  if (!fd) return fd.error();
  Fd file(*fd);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return ioError("cannot stat", path, errno);
  auto size = static_cast<std::uint64_t>(st.st_size < 0 ? 0 : st.st_size);
  // A file of 1000 bytes with maxBytes 300 is read from offset 700.
  std::uint64_t start = size > maxBytes ? size - maxBytes : 0;
  if (start > 0 && ::lseek(file.get(), static_cast<off_t>(start), SEEK_SET) < 0) {
    return ioError("cannot seek", path, errno);
  }
  std::string out(static_cast<std::size_t>(size - start), '\0');
  std::size_t got = 0;
  if (!readAll(file.get(), reinterpret_cast<std::uint8_t*>(out.data()), out.size(), got)) {
    return ioError("cannot read", path, errno);
  }
  // The file may have shrunk since fstat(), so the unread end of the string is cut off.
  out.resize(got);
  return out;
}

Result<fs::path> keepAside(const fs::path& file) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  for (int n = 1; n <= 100; ++n) {
    fs::path aside = file;
    aside += std::string(".damaged-") + stamp + (n > 1 ? "-" + std::to_string(n) : "");
    std::error_code ec;
    // rename() would silently replace an existing file, so a taken name is skipped, and so is one
    // whose check failed.
    if (fs::exists(aside, ec) || ec) continue;
    if (::rename(file.c_str(), aside.c_str()) != 0) return ioError("cannot rename", file, errno);
    return aside;
  }
  return makeError(Errc::io, "no free name beside " + file.string());
}

Result<FileLock> FileLock::take(const fs::path& file) {
  fs::path path = file;
  path += ".lock";
  // O_CLOEXEC keeps a program started from here from inheriting the descriptor and with it the
  // lock.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return ioError("cannot open", path, errno);
  // Waits without a time limit. flock() locks belong to the opened file, so a second take() on the
  // same file blocks even within this process while the first lock is held.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int err = errno;
    ::close(fd);
    return ioError("cannot lock", path, err);
  }
  return FileLock(fd);
}

// The source is left with -1, so its destructor does not release the lock that moved here.
FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

Result<std::string> readFileHead(const fs::path& path, std::size_t maxBytes) {
  auto fd = openForReading(path);
  if (!fd) return fd.error();
  Fd file(*fd);
  Bytes data;
  // No extra byte is requested, unlike in readFile, because a longer file is simply cut at the
  // limit.
  if (!readUpTo(file.get(), maxBytes, data)) return ioError("cannot read", path, errno);
  return std::string(asText(data));
}

Status ensureDirectory(const fs::path& path, mode_t mode) {
  std::error_code ec;
  // An existing directory keeps its mode.
  if (fs::is_directory(path, ec)) return Status::success();
  if (!path.parent_path().empty() && path.parent_path() != path) {
    // The error is not looked at: if a parent is still missing, mkdir() below fails and reports
    // it.
    fs::create_directories(path.parent_path(), ec);
  }
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return ioError("cannot create", path, errno);
  // EEXIST is accepted above since another process may have created the directory meanwhile, but
  // it also occurs for a plain file, which is told apart here.
  if (!fs::is_directory(path, ec)) return makeError(Errc::io, path.string() + " is not a directory");
  return Status::success();
}

Result<std::optional<mode_t>> makeOwnerOnly(const fs::path& path, mode_t ownerMode) {
  // Through a descriptor, so that the mode checked is the mode changed.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  // A symbolic link fails to open because of O_NOFOLLOW and is reported as an error. O_NONBLOCK
  // keeps the open from waiting on a named pipe.
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<mode_t>();
    return ioError("cannot open", path, errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return ioError("cannot inspect", path, errno);
  const mode_t mode = st.st_mode & 07777;
  // For 0644 the test gives 044, so the mode is changed and 0644 is returned; 0600 and 0700 give 0
  // and stay as they are.
  if ((mode & 077) == 0) return std::optional<mode_t>();
  if (::fchmod(fd.get(), ownerMode) != 0) return ioError("cannot restrict", path, errno);
  return std::optional<mode_t>(mode);
}

fs::path homeDirectory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  // The passwd record lives in storage shared by later lookups; returning a path copies the text
  // out of it.
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return "/tmp";
}

fs::path xdgConfigHome() { return xdgDir("XDG_CONFIG_HOME", ".config"); }
fs::path xdgDataHome() { return xdgDir("XDG_DATA_HOME", ".local/share"); }
fs::path xdgCacheHome() { return xdgDir("XDG_CACHE_HOME", ".cache"); }

fs::path executablePath() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe;
}

}  // namespace orv::base
