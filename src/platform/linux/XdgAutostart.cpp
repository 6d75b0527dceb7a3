/*
 * Turns start at login on and off by writing or removing one desktop entry under the config home.
 * That file is the whole state: enabled() parses it afresh at each call, so edits made elsewhere
 * count. For setEnabled(true), entryText() builds the content and has execValue() quote the
 * program's path.
 */
#include "platform/linux/XdgAutostart.h"

#include <cerrno>
#include <cstring>
#include <sstream>

#include <unistd.h>

#include "base/Files.h"
#include "base/Strings.h"

namespace orv::platform::linux_ {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxEntryBytes = 64 * 1024;

// A failure gives an empty path and is not reported here; entryText() refuses it when the entry is
// to be written.
fs::path ownExecutable() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p;
}

using base::trimmed;

// The Exec value for one argument (Desktop Entry Specification, "The Exec key"): quoted in
// double quotes, with ", `, $ and \ escaped by a backslash inside them; then the string
// escaping of the file format doubles every backslash; "%" is written "%%".
base::Result<std::string> execValue(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    // A newline would end the Exec line early. The cast keeps UTF-8 bytes from 0x80 up, negative
    // where char is signed, from counting as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return base::makeError(base::Errc::invalidInput, "the program's path holds a control character");
    }
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // This pass also doubles the backslashes added above: `/a$b` is `"/a\$b"` after the first pass
  // and `"/a\\$b"` now, and a backslash in the path ends as four.
  std::string out;
  for (char c : quoted) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

XdgAutostart::XdgAutostart(fs::path configHome, fs::path executable)
    : configHome_(std::move(configHome)), executable_(std::move(executable)) {}

XdgAutostart::XdgAutostart() : XdgAutostart(base::xdgConfigHome(), ownExecutable()) {}

fs::path XdgAutostart::entryPath() const { return configHome_ / "autostart" / kFileName; }

base::Result<std::string> XdgAutostart::entryText(const fs::path& executable) {
  if (executable.empty() || !executable.is_absolute()) {
    return base::makeError(base::Errc::unavailable, "the program's own path is unknown");
  }
  auto exec = execValue(executable.string());
  if (!exec) return exec.error();
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Orvelline\n"
         "Exec=" +
         *exec +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

// A file that cannot be read means off; one that neither key below switches off means on, whatever
// its Exec says.
bool XdgAutostart::enabled() {
  auto text = base::readTextFile(entryPath(), kMaxEntryBytes);
  if (!text) return false;
  std::istringstream lines(*text);
  std::string line;
  bool inEntry = false;
  while (std::getline(lines, line)) {
    line = trimmed(line);
    if (!line.empty() && line.front() == '[') {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trimmed(line.substr(0, eq));
    std::string value = trimmed(line.substr(eq + 1));
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  return true;
}

base::Status XdgAutostart::setEnabled(bool on) {
  fs::path path = entryPath();
  if (!on) {
    // A missing entry is already off, so repeating the call succeeds.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return base::makeError(base::Errc::io, "cannot remove " + path.string() + ": " + std::strerror(errno));
    }
    return base::Status::success();
  }
  // Built before the disk is touched, so an unusable path creates no folder and leaves an old
  // entry as it was.
  auto text = entryText(executable_);
  if (!text) return text.error();
  if (auto made = base::ensureDirectory(path.parent_path(), 0700); !made) return made;
  return base::writeFileAtomic(path, base::asBytes(*text), 0644);
}

}  // namespace orv::platform::linux_
