#pragma once
// One paired machine: its installation id bound to the static key it proved in the
// handshake, with its name and model at pairing time.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/Bytes.h"

namespace orv::link {

struct TrustedPeer {
  std::string id;
  base::Bytes key;  // the peer's X25519 static public key (32 bytes)
  std::string name;
  std::string model;
  // When the pairing completed; microseconds, so that the file's seconds read back exactly.
  std::chrono::sys_time<std::chrono::microseconds> added{};

  bool operator==(const TrustedPeer&) const = default;
};

// The content of "trusted.json": a JSON array of objects with "id", "key" (standard
// Base64), "name", "model" and "added" (seconds since 2001-01-01 00:00:00 UTC).
std::string encodeTrustedPeers(const std::vector<TrustedPeer>& peers);
// Every entry needs all five keys with their types; one bad entry refuses the whole file.
std::optional<std::vector<TrustedPeer>> decodeTrustedPeers(base::ByteView text);

}  // namespace orv::link
