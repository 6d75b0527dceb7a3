/*
 * Installs a Debian package by running system programs as child processes and reading their exit
 * statuses. fits() asks dpkg-query whether a package owns the executable, and install() runs
 * apt-get through pkexec. Both go through run(), which blocks until the child has ended and gives
 * an error, not a status, for a child that a signal killed.
 */
#include "platform/linux/PackageInstaller.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/Result.h"

extern char** environ;

namespace orv::platform::linux_ {
namespace {

// Runs the program with these arguments (argv[0] is its path) and waits for its end.
// The exit status, or an error when it could not be started or did not exit by itself.
base::Result<int> run(const std::vector<std::string>& args) {
  // posix_spawn wants writable char pointers, so argv points into these copies, which must stay
  // unchanged until the spawn.
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself and does not report through errno.
  if (rc != 0)
    return base::makeError(base::Errc::failed, "cannot start " + args[0] + ": " + std::strerror(rc));

  int status = 0;
  // A signal handler can interrupt the wait, which then starts again; leaving would keep the child
  // unreaped.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return base::makeError(base::Errc::failed, "lost " + args[0] + ": " + std::strerror(errno));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return base::makeError(base::Errc::failed,
                         args[0] + " ended by signal " + std::to_string(WTERMSIG(status)));
}

bool isFile(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

}  // namespace

DebianPackageInstaller::DebianPackageInstaller(std::filesystem::path executable)
    : DebianPackageInstaller(std::move(executable), Programs()) {}

DebianPackageInstaller::DebianPackageInstaller(std::filesystem::path executable, Programs programs)
    : executable_(std::move(executable)), programs_(std::move(programs)) {}

bool DebianPackageInstaller::fits() {
  if (executable_.empty() || !isFile(programs_.pkexec) || !isFile(programs_.aptGet)) return false;
  std::error_code ec;
  // dpkg-query is asked about the real file, so a start through a symbolic link still finds the
  // owner.
  const auto resolved = std::filesystem::canonical(executable_, ec);
  if (ec) return false;
  auto owner = run({programs_.dpkgQuery.string(), "--search", resolved.string()});
  return owner.ok() && *owner == 0;
}

InstallOutcome DebianPackageInstaller::install(const std::filesystem::path& package) {
  // apt-get reads an argument without a slash as a package name, not a file.
  if (!package.is_absolute())
    return {InstallOutcome::Kind::failed, "not an absolute path: " + package.string()};
  // Standard input is /dev/null, so --yes must answer apt-get's question; --no-remove makes it
  // fail instead of removing packages.
  auto status = run({programs_.pkexec.string(), programs_.aptGet.string(), "install", "--yes", "--no-remove",
                     package.string()});
  if (!status) return {InstallOutcome::Kind::failed, status.error().text};
  if (*status == 0) return {InstallOutcome::Kind::installed, ""};
  if (*status == kPromptDismissed) return {InstallOutcome::Kind::cancelled, ""};
  return {InstallOutcome::Kind::failed,
          "apt-get through pkexec ended with status " + std::to_string(*status)};
}

}  // namespace orv::platform::linux_
