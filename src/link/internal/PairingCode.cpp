/*
 * Hashes labelled pairing data and shortens a digest to the code that users compare; the differing
 * labels keep the two kinds of hash apart.
 */
#include "link/internal/PairingCode.h"

#include <cstdio>

namespace orv::link::internal {
namespace {

Hash labelledHash(std::string_view label, std::initializer_list<base::ByteView> parts) {
  base::Bytes data(label.begin(), label.end());
  for (base::ByteView part : parts) data.insert(data.end(), part.begin(), part.end());
  return sha256(data);
}

}  // namespace

Hash pairingCommitment(base::ByteView binding, base::ByteView nonce) {
  return labelledHash("Orvelline commit", {binding, nonce});
}

// The order of the nonces counts, so both sides must pass the initiator's first to get the same
// code.
Hash pairingDigest(base::ByteView binding, base::ByteView initiatorNonce, base::ByteView acceptorNonce) {
  return labelledHash("Orvelline code", {binding, initiatorNonce, acceptorNonce});
}

std::string pairingCode(const Hash& digest) {
  // A value of 5,000,042 leaves 42, which is padded to "000042".
  const std::uint64_t value = base::readBE64(digest.data()) % 1'000'000;
  char text[8];
  std::snprintf(text, sizeof text, "%06u", static_cast<unsigned>(value));
  return text;
}

}  // namespace orv::link::internal
