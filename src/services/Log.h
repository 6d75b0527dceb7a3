#pragma once
// The program's one logging call. Log::info writes the message to the system log at once
// (behind "Orvelline: ") and appends "HH:mm:ss.SSS message" to ~/Library/Logs/Orvelline.log
// on the queue "orvelline.log", in the order of the calls. No levels, no rotation.
// Never log a key, a secret or a peer's payload.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace orv::services::Log {

// Any thread; never blocks on file I/O.
void info(std::string_view message);

// "14:03:07.125 message\n" in local time.
std::string formatLine(std::chrono::system_clock::time_point when, std::string_view message);

// The log file; its directory is created on first use.
std::filesystem::path file();

// Waits until every line posted before the call has reached the file.
void flush();

// For tests: another file (its directory is created) and a fixed wall clock (nullptr restores).
void setFile(const std::filesystem::path& path);
void setWallClock(std::function<std::chrono::system_clock::time_point()> now);

}  // namespace orv::services::Log
