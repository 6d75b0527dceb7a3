/*
 * Answers questions about the machine from small text files and two system calls, giving nothing
 * when a source is missing, blank or vendor filler. field() reads one DMI entry for the model and
 * the marketing name, and assignment() reads shell-style files for the pretty host name and the
 * system version. The object holds just three paths and caches nothing, so each call reads its
 * source anew and no order of calls is needed.
 */
#include "platform/linux/DmiMachineFacts.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <sstream>
#include <string_view>

#include "base/Files.h"
#include "base/Strings.h"
#include "base/Unicode.h"

namespace orv::platform::linux_ {
namespace {

// DMI strings are short; a longer read is cut.
constexpr std::size_t kMaxFieldBytes = 1024;
constexpr std::size_t kMaxMachineInfoBytes = 64 * 1024;

// Texts that firmware vendors leave in DMI fields they did not fill.
constexpr std::array<std::string_view, 14> kPlaceholders = {"to be filled by o.e.m.",
                                                            "default string",
                                                            "system product name",
                                                            "system version",
                                                            "not applicable",
                                                            "not specified",
                                                            "none",
                                                            "n/a",
                                                            "o.e.m.",
                                                            "oem",
                                                            "type1productconfigid",
                                                            "invalid",
                                                            "unknown",
                                                            "0123456789"};

using base::trimmed;

// The whole value is compared in lowercase, so entries of the table must be lowercase themselves:
// "Default String" matches, "Default String 2" does not. Blanks at the ends would prevent a match;
// field() trims first.
bool isPlaceholder(const std::string& value) {
  std::string l = base::lowercase(value);
  return std::find(kPlaceholders.begin(), kPlaceholders.end(), l) != kPlaceholders.end();
}

bool readsLikeAName(const std::string& value) {
  // The cast matters: isalpha is undefined for negative values, which bytes of non-ASCII text are
  // where char is signed.
  bool letter = std::any_of(value.begin(), value.end(),
                            [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; });
  return letter && value.find(' ') != std::string::npos;
}

// One value of a shell-style assignment file: NAME=value, NAME="value" or NAME='value'.
std::string unquote(std::string_view v) {
  // The length test keeps a lone quote character from counting as both its opening and closing
  // quote.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    char quote = v.front();
    v = v.substr(1, v.size() - 2);
    // Between single quotes the shell takes a backslash literally, so nothing is unescaped.
    if (quote == '\'') return std::string(v);
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
      // The backslash is dropped and the character after it is kept as it is: a\"b becomes a"b. A
      // backslash at the very end has nothing to escape and stays.
      if (v[i] == '\\' && i + 1 < v.size()) ++i;
      out += v[i];
    }
    return out;
  }
  return std::string(v);
}

// The last value of `key` in a file of shell-style assignments; nothing when the file or
// the key is missing or the value is blank.
std::optional<std::string> assignment(const std::filesystem::path& file, std::string_view key) {
  auto text = base::readTextFile(file, kMaxMachineInfoBytes);
  if (!text) return std::nullopt;
  std::istringstream lines(*text);
  std::string line;
  std::optional<std::string> found;
  while (std::getline(lines, line)) {
    std::string t = trimmed(line);
    // The size test makes t[key.size()] a valid index, and the '=' must follow the key at once:
    // VERSION does not match VERSION_ID=12, whose eighth character is '_'.
    if (t.size() > key.size() && t.compare(0, key.size(), key) == 0 && t[key.size()] == '=') {
      found = unquote(std::string_view(t).substr(key.size() + 1));
    }
  }
  // Just the last assignment is tested, after unquoting: NAME=a followed by NAME="" gives nothing,
  // not "a".
  if (found && trimmed(*found).empty()) return std::nullopt;
  return found;
}

}  // namespace

DmiMachineFacts::DmiMachineFacts(std::filesystem::path dmiRoot, std::filesystem::path machineInfo,
                                 std::filesystem::path osRelease)
    : dmiRoot_(std::move(dmiRoot)), machineInfo_(std::move(machineInfo)), osRelease_(std::move(osRelease)) {}

std::optional<std::string> DmiMachineFacts::field(const char* name) const {
  auto text = base::readFileHead(dmiRoot_ / name, kMaxFieldBytes);
  if (!text) return std::nullopt;
  // The kernel ends these entries with a newline, which would defeat the placeholder comparison.
  std::string value = trimmed(*text);
  if (value.empty() || isPlaceholder(value)) return std::nullopt;
  return value;
}

std::optional<std::string> DmiMachineFacts::hardwareModel() { return field("product_name"); }

std::optional<std::string> DmiMachineFacts::productName() {
  for (const char* name : {"product_version", "product_name"}) {
    // Both tests apply per field, so a product_version of "1.0" moves the search on to
    // product_name instead of ending it.
    if (auto value = field(name); value && readsLikeAName(*value)) return value;
  }
  return std::nullopt;
}

std::optional<std::string> DmiMachineFacts::prettyHostName() {
  return assignment(machineInfo_, "PRETTY_HOSTNAME");
}

std::optional<std::string> DmiMachineFacts::hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // Passing one byte less than the buffer keeps its last zero untouched, because gethostname need
  // not terminate a name it cuts.
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
  return std::string(name);
}

std::optional<std::string> DmiMachineFacts::systemVersion() {
  std::error_code ec;
  std::filesystem::path file = osRelease_;
  // The second location is tried just for the default path; a replaced path that does not exist
  // leads straight to the kernel's name.
  if (!std::filesystem::exists(file, ec) && file == "/etc/os-release") file = "/usr/lib/os-release";
  if (std::filesystem::exists(file, ec)) {
    if (auto pretty = assignment(file, "PRETTY_NAME")) return pretty;
    auto name = assignment(file, "NAME");
    auto version = assignment(file, "VERSION");
    // NAME "Debian GNU/Linux" and VERSION "12 (bookworm)" give "Debian GNU/Linux 12 (bookworm)". A
    // VERSION without NAME is not used, and the kernel answers instead.
    if (name && version) return *name + " " + *version;
    if (name) return name;
  }
  struct utsname kernel {};
  if (::uname(&kernel) != 0) return std::nullopt;
  return std::string(kernel.sysname) + " " + kernel.release;
}

}  // namespace orv::platform::linux_
