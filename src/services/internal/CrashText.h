#pragma once
// Text building for the crash logger without allocating: a fixed buffer that is filled in a
// signal handler or a terminate handler, where the heap may be broken. Every function here
// is async-signal-safe.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string_view>

namespace orv::services::internal {

class CrashText {
 public:
  static constexpr std::size_t kCapacity = 4096;

  // Appends as much as fits; the rest is cut.
  CrashText& add(std::string_view s);
  CrashText& add(const char* s);
  CrashText& addDecimal(std::uint64_t value);
  CrashText& addHex(std::uintptr_t value);  // "0x1f"
  // "2026-11-01-120304" (UTC), or with a blank and colons: "2026-11-01 12:03:04".
  CrashText& addUtc(std::time_t seconds, bool forFileName);

  const char* data() const { return buffer_; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {buffer_, size_}; }
  void clear() {
    size_ = 0;
    buffer_[0] = '\0';
  }
  // NUL-terminated (the buffer always keeps room for the terminator).
  const char* c_str() const { return buffer_; }

 private:
  char buffer_[kCapacity] = {};
  std::size_t size_ = 0;
};

}  // namespace orv::services::internal
