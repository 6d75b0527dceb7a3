#pragma once
// What the machine says about itself: the firmware's model identifier and product name,
// and the names the computer goes by. Every read asks the system afresh. Any thread.

#include <optional>
#include <string>

namespace orv::platform {

class MachineFacts {
 public:
  virtual ~MachineFacts() = default;

  // The hardware model identifier as the firmware gives it ("MacBookPro18,1",
  // "XPS 13 9310"), as raw bytes; nothing when the firmware has none.
  virtual std::optional<std::string> hardwareModel() = 0;
  // The product's marketing name as the firmware carries it ("ThinkPad X1 Carbon Gen 9"),
  // as raw bytes that may end in zero bytes; nothing when the firmware has none.
  virtual std::optional<std::string> productName() = 0;
  // The name the user gave the computer ("Annas Laptop"); nothing when none is set.
  virtual std::optional<std::string> prettyHostName() = 0;
  // The network host name; nothing when the system has none.
  virtual std::optional<std::string> hostName() = 0;
  // The operating system's name and version as the system gives them ("Debian GNU/Linux
  // 12 (bookworm)"), as raw bytes; nothing when it says nothing.
  virtual std::optional<std::string> systemVersion() = 0;
};

}  // namespace orv::platform
