#pragma once
// The diagnostics exchange and the crash logger.
//
// At the start of a sending session the sender asks the receiver for its diagnostics; the
// receiver answers with collect() (the end of its log and its newest crash reports) and
// the sender keeps them with store(). installExceptionLogger() makes the program write a
// line "ABSTURZ: ..." with the first stack lines to its log, and a crash report, when it
// dies of an uncaught exception, std::terminate or a fatal signal.
//
// Files, all under the home directory:
//   Library/Logs/Orvelline.log        the log (Log::file()); source of `log`, target of crash lines
//   Library/Logs/DiagnosticReports    the program's crash reports ("Orvelline-<UTC time>-<pid>.crash",
//                                     written by the crash logger); source of `crashes`
//   Library/Logs/Orvelline-Remote     what peers sent: <peer>.log, <peer>-crash-<n>.txt

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "model/Control.h"

namespace orv::services::Diagnostics {

inline constexpr std::size_t kLogTailBytes = 300000;
inline constexpr std::size_t kMaxCrashes = 3;
inline constexpr std::size_t kCrashHeadBytes = 150000;
inline constexpr std::size_t kMaxStackLines = 25;
// What collect() can send at most: decoding replaces each byte that is not UTF-8 by
// U+FFFD (3 bytes), so the log is at most three times its tail, and a crash entry ("=== ",
// a file name of at most 255 bytes, "\n", the report's head) likewise.
inline constexpr std::size_t kMaxLogBytes = 3 * kLogTailBytes;
inline constexpr std::size_t kMaxCrashEntryBytes = 4 + 3 * 255 + 1 + 3 * kCrashHeadBytes;

std::filesystem::path crashReportsFolder();
std::filesystem::path remoteFolder();

// This machine's payload: `log` the end of the log, `crashes` entries
// "=== <file name>\n<report>", newest first, all valid UTF-8. Reads only the last kLogTailBytes of the log
// and the first kCrashHeadBytes of at most kMaxCrashes reports whose names contain "Orvelline" (in any letter
// case), newest first. Never fails: what cannot be read is left out. Any thread.
model::control::Diagnostics collect();

// Writes a peer's payload into remoteFolder() and logs one line. The peer's name becomes
// one file name ("/" and NUL become "-", cut to kMaxNameBytes), so it can never point
// elsewhere. Whatever the peer sent, no more than collect() can send is kept: the log's
// last kMaxLogBytes and at most kMaxCrashes crash files of their first kMaxCrashEntryBytes,
// as valid UTF-8 and cut between characters (what collect() sent is kept unchanged).
// Failed writes are silent. Any thread.
inline constexpr std::size_t kMaxNameBytes = 200;
void store(std::string_view peerName, std::string_view log, const std::vector<std::string>& crashes);

// The file-name part that store() uses for a peer's name.
std::string fileStem(std::string_view peerName);

// Installs the crash logger for the process (a later call replaces the paths). Call first
// at launch, before other threads start: the alternate signal stack is set up for the
// calling thread.
void installExceptionLogger();

}  // namespace orv::services::Diagnostics
