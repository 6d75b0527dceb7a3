#include "services/Diagnostics.h"

#include <algorithm>
#include <memory>

#include "base/Files.h"
#include "base/Unicode.h"
#include "base/Utf8.h"
#include "services/Log.h"

namespace orv::services::Diagnostics {
namespace {

namespace fs = std::filesystem;

bool containsProductName(const std::string& fileName) {
  return base::lowercase(fileName).find("orvelline") != std::string::npos;
}

// The end of a peer's text as valid UTF-8 of at most `max` bytes, starting on a character.
std::string lastBytes(std::string_view text, std::size_t max) {
  std::string valid = base::validUtf8(text.substr(text.size() - std::min(text.size(), max)));
  if (valid.size() <= max) return valid;
  std::size_t start = valid.size() - max;
  while (start < valid.size() && (static_cast<unsigned char>(valid[start]) & 0xC0) == 0x80) ++start;
  return valid.substr(start);
}

// The beginning of a peer's text as valid UTF-8 of at most `max` bytes, ending on a character.
std::string firstBytes(std::string_view text, std::size_t max) {
  return std::string(base::utf8Prefix(base::validUtf8(text.substr(0, max)), max));
}

}  // namespace

fs::path crashReportsFolder() { return base::homeDirectory() / "Library" / "Logs" / "DiagnosticReports"; }
fs::path remoteFolder() { return base::homeDirectory() / "Library" / "Logs" / "Orvelline-Remote"; }

model::control::Diagnostics collect() {
  model::control::Diagnostics payload;
  if (auto tail = base::readFileTail(Log::file(), kLogTailBytes)) payload.log = base::validUtf8(*tail);

  struct Report {
    fs::path path;
    fs::file_time_type modified;
  };
  std::vector<Report> reports;
  // The error_code forms throughout: a folder that fails half-way gives what was read so far.
  std::error_code ec;
  for (fs::directory_iterator it(crashReportsFolder(), ec), end; !ec && it != end; it.increment(ec)) {
    if (!containsProductName(it->path().filename().string())) continue;
    std::error_code timeError;
    auto modified = it->last_write_time(timeError);
    reports.push_back({it->path(), timeError ? fs::file_time_type::min() : modified});
  }
  // Newest first; a report without a date sorts last; equal dates by name, for a stable order.
  std::sort(reports.begin(), reports.end(), [](const Report& a, const Report& b) {
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.path.filename() < b.path.filename();
  });
  if (reports.size() > kMaxCrashes) reports.resize(kMaxCrashes);
  for (const Report& r : reports) {
    auto head = base::readFileHead(r.path, kCrashHeadBytes);
    if (!head) continue;  // the next report does not move up
    payload.crashes.push_back("=== " + base::validUtf8(r.path.filename().string()) + "\n" +
                              base::validUtf8(*head));
  }
  return payload;
}

std::string fileStem(std::string_view peerName) {
  std::string stem = base::validUtf8(peerName);
  std::replace(stem.begin(), stem.end(), '/', '-');
  std::replace(stem.begin(), stem.end(), '\0', '-');
  return std::string(base::utf8Prefix(stem, kMaxNameBytes));
}

void store(std::string_view peerName, std::string_view log, const std::vector<std::string>& crashes) {
  // Whatever the peer sent, only as much as collect() can send is kept: the end of the log
  // and the beginning of at most kMaxCrashes entries.
  const std::string keptLog = lastBytes(log, kMaxLogBytes);
  const fs::path folder = remoteFolder();
  (void)base::ensureDirectory(folder, 0700);
  const std::string stem = fileStem(peerName);
  (void)base::writeFileAtomic(folder / (stem + ".log"), base::asBytes(keptLog));
  const std::size_t written = std::min(crashes.size(), kMaxCrashes);
  for (std::size_t i = 0; i < written; ++i) {
    const std::string entry = firstBytes(crashes[i], kMaxCrashEntryBytes);
    (void)base::writeFileAtomic(folder / (stem + "-crash-" + std::to_string(i + 1) + ".txt"),
                                base::asBytes(entry));
  }
  Log::info("Diagnose von " + std::string(peerName) + " gespeichert: Log " +
            std::to_string(base::graphemeCount(keptLog)) + " Zeichen, " + std::to_string(crashes.size()) +
            " Absturzberichte");
}

}  // namespace orv::services::Diagnostics
