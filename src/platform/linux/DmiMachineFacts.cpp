#include "platform/linux/DmiMachineFacts.h"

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

bool isPlaceholder(const std::string& value) {
  std::string l = base::lowercase(value);
  return std::find(kPlaceholders.begin(), kPlaceholders.end(), l) != kPlaceholders.end();
}

bool readsLikeAName(const std::string& value) {
  bool letter = std::any_of(value.begin(), value.end(),
                            [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; });
  return letter && value.find(' ') != std::string::npos;
}

// One value of a shell-style assignment file: NAME=value, NAME="value" or NAME='value'.
std::string unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    char quote = v.front();
    v = v.substr(1, v.size() - 2);
    if (quote == '\'') return std::string(v);
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (v[i] == '\\' && i + 1 < v.size()) ++i;
      out += v[i];
    }
    return out;
  }
  return std::string(v);
}

}  // namespace

DmiMachineFacts::DmiMachineFacts(std::filesystem::path dmiRoot, std::filesystem::path machineInfo)
    : dmiRoot_(std::move(dmiRoot)), machineInfo_(std::move(machineInfo)) {}

std::optional<std::string> DmiMachineFacts::field(const char* name) const {
  auto text = base::readFileHead(dmiRoot_ / name, kMaxFieldBytes);
  if (!text) return std::nullopt;
  std::string value = trimmed(*text);
  if (value.empty() || isPlaceholder(value)) return std::nullopt;
  return value;
}

std::optional<std::string> DmiMachineFacts::hardwareModel() { return field("product_name"); }

std::optional<std::string> DmiMachineFacts::productName() {
  for (const char* name : {"product_version", "product_name"}) {
    if (auto value = field(name); value && readsLikeAName(*value)) return value;
  }
  return std::nullopt;
}

std::optional<std::string> DmiMachineFacts::prettyHostName() {
  auto text = base::readTextFile(machineInfo_, kMaxMachineInfoBytes);
  if (!text) return std::nullopt;
  std::istringstream lines(*text);
  std::string line;
  std::optional<std::string> found;
  while (std::getline(lines, line)) {
    std::string t = trimmed(line);
    constexpr std::string_view kKey = "PRETTY_HOSTNAME=";
    if (t.rfind(kKey, 0) == 0) found = unquote(std::string_view(t).substr(kKey.size()));
  }
  if (found && trimmed(*found).empty()) return std::nullopt;
  return found;
}

std::optional<std::string> DmiMachineFacts::hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
  return std::string(name);
}

}  // namespace orv::platform::linux_
