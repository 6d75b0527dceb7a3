#pragma once
// The two hashes of the pairing exchange. Both bind to the channel: `binding` is the
// final Noise handshake hash of the very connection the users are pairing over, so a
// machine in the middle, which runs two handshakes, sees two different codes.

#include <string>

#include "base/Bytes.h"
#include "link/internal/Crypto.h"

namespace orv::link::internal {

// SHA-256("Orvelline commit" || binding || nonce): the acceptor's commitment to its nonce.
Hash pairingCommitment(base::ByteView binding, base::ByteView nonce);

// SHA-256("Orvelline code" || binding || initiator's nonce || acceptor's nonce).
Hash pairingDigest(base::ByteView binding, base::ByteView initiatorNonce, base::ByteView acceptorNonce);

// The six-digit code of a digest: its first 8 bytes as a big-endian number modulo
// 1,000,000, always six digits ("000042").
std::string pairingCode(const Hash& digest);

}  // namespace orv::link::internal
