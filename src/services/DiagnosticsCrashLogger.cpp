// The crash logger of Diagnostics: an uncaught exception (through std::terminate) or a
// fatal signal appends "ABSTURZ: <name>: <reason>" and the first stack lines to the log and
// writes a crash report "Orvelline-<UTC time>-<pid>.crash" into the crash-report folder.
//
// Everything that runs after a crash avoids the heap and stdio: paths and the version are
// copied into static buffers at installation, text is built in fixed buffers, the stack is
// read with backtrace() (its library is loaded at installation) and written with
// backtrace_symbols_fd(), and files are written with open/write/close. Only the terminate
// path, which runs as ordinary code, looks at the exception (its type name and what()).

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "services/Diagnostics.h"
#include "services/Log.h"
#include "services/SystemInfo.h"
#include "services/internal/CrashText.h"

namespace orv::services::Diagnostics {
namespace {

using internal::CrashText;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kPathBytes = 4096;

struct Config {
  char logPath[kPathBytes] = {};
  char reportFolder[kPathBytes] = {};
  char version[64] = {};
};

Config config;                   // written at installation only
std::atomic<int> crashState{0};  // 0 no crash, 1 one is being written, 2 written
std::terminate_handler previousTerminate = nullptr;
alignas(16) char alternateStack[64 * 1024];

void copyInto(char* out, std::size_t capacity, const std::string& text) {
  // A path that does not fit is left empty (nothing is written) rather than cut.
  if (text.size() >= capacity) {
    out[0] = '\0';
    return;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
}

void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "Signal";
  }
}

// The first crash claims the writing; a second one (another thread, or the abort that
// follows a logged exception) waits up to a second for it and then dies without writing.
bool claim() {
  int idle = 0;
  if (crashState.compare_exchange_strong(idle, 1)) return true;
  for (int i = 0; i < 100 && crashState.load() == 1; ++i) {
    timespec pause{0, 10'000'000};
    ::nanosleep(&pause, nullptr);
  }
  return false;
}

// `head` is "ABSTURZ: name: reason\n"; the stack lines follow it, at most kMaxStackLines,
// leaving out the `skip` innermost frames (the crash logger's own).
[[gnu::noinline]] void writeCrash(const CrashText& head, int skip) {
  void* frames[kMaxStackLines + 8];
  const int wanted = static_cast<int>(kMaxStackLines) + skip;
  int count = ::backtrace(frames, wanted);
  int first = count < skip ? count : skip;
  int lines = count - first;

  // The log only when it exists already.
  if (config.logPath[0] != '\0') {
    int fd = ::open(config.logPath, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
      writeAll(fd, head.data(), head.size());
      ::backtrace_symbols_fd(frames + first, lines, fd);
      ::close(fd);
    }
  }

  if (config.reportFolder[0] == '\0') return;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const auto pid = static_cast<std::uint64_t>(::getpid());
  ::mkdir(config.reportFolder, 0700);  // fails harmlessly when it exists
  CrashText path;
  path.add(config.reportFolder)
      .add("/Orvelline-")
      .addUtc(now.tv_sec, true)
      .add("-")
      .addDecimal(pid)
      .add(".crash");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;
  CrashText intro;
  intro.add("Orvelline ").add(config.version).add("\nProzess: ").addDecimal(pid).add("\nZeit: ");
  intro.addUtc(now.tv_sec, false).add(" UTC\n\n");
  writeAll(fd, intro.data(), intro.size());
  writeAll(fd, head.data(), head.size());
  ::backtrace_symbols_fd(frames + first, lines, fd);
  ::close(fd);
}

void onSignal(int sig, siginfo_t* info, void*) {
  // SA_RESETHAND has put the default action back: the raise below ends the process the
  // way the signal would have, once this handler returns.
  if (claim()) {
    CrashText head;
    head.add("ABSTURZ: ").add(signalName(sig)).add(": Signal ").addDecimal(static_cast<std::uint64_t>(sig));
    if (sig != SIGABRT && info != nullptr)
      head.add(", Adresse ").addHex(reinterpret_cast<std::uintptr_t>(info->si_addr));
    head.add("\n");
    // This handler, the writer and the kernel's signal trampoline.
    writeCrash(head, 3);
    crashState.store(2);
  }
  ::raise(sig);
}

std::string demangled(const char* name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                   std::free);
  return status == 0 && text ? std::string(text.get()) : std::string(name);
}

void onTerminate() {
  if (claim()) {
    std::string name = "std::terminate";
    std::string reason = "-";
    if (std::exception_ptr current = std::current_exception()) {
      if (const std::type_info* type = abi::__cxa_current_exception_type()) name = demangled(type->name());
      try {
        std::rethrow_exception(current);
      } catch (const std::exception& e) {
        if (e.what() != nullptr && e.what()[0] != '\0') reason = e.what();
      } catch (...) {
      }
    }
    CrashText head;
    head.add("ABSTURZ: ").add(name).add(": ").add(reason).add("\n");
    // The writer and this handler.
    writeCrash(head, 2);
    crashState.store(2);
  }
  if (previousTerminate != nullptr) previousTerminate();
  std::abort();
}

}  // namespace

void installExceptionLogger() {
  copyInto(config.logPath, sizeof config.logPath, Log::file().string());
  copyInto(config.reportFolder, sizeof config.reportFolder, crashReportsFolder().string());
  copyInto(config.version, sizeof config.version, SystemInfo::appVersion());

  // backtrace() loads its unwinder on first use, which allocates: do that now.
  void* warm[2];
  (void)::backtrace(warm, 2);

  // Signals of a stack overflow need a stack of their own.
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  ::sigaltstack(&stack, nullptr);

  struct sigaction action {};
  action.sa_sigaction = onSignal;
  action.sa_flags = static_cast<int>(SA_SIGINFO | SA_ONSTACK | SA_RESETHAND);
  sigemptyset(&action.sa_mask);
  for (int sig : kFatalSignals) ::sigaction(sig, &action, nullptr);

  std::terminate_handler before = std::set_terminate(onTerminate);
  if (before != onTerminate) previousTerminate = before;
}

}  // namespace orv::services::Diagnostics
