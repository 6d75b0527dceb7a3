/*
 * Runs the three messages of the Noise XX handshake and then derives the two transport ciphers.
 * The two sides alternate write and read, with step_ selecting the tokens of the current message.
 * Each call works on a copy of the handshake state and commits it after its last token succeeds; a
 * failure is stored and returned by later calls. Both sides must mix the same bytes in the same
 * order, or the next tag does not verify.
 */
#include "link/NoiseXX.h"

#include <cassert>
#include <cstring>

#include "link/internal/Crypto.h"

namespace orv::link {
namespace {

using base::Bytes;
using base::ByteView;

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kSealedKeyBytes = kKeyBytes + NoiseCipher::overhead;

struct HkdfOut {
  SecretKey first;
  SecretKey second;
};

// The Noise framework's HKDF with two outputs, on HMAC-SHA256.
HkdfOut hkdf(const SecretKey& chainingKey, ByteView ikm) {
  SecretKey temp = internal::hmacSha256(chainingKey.view(), ikm);
  const std::uint8_t one = 0x01;
  const std::uint8_t two = 0x02;
  SecretKey first = internal::hmacSha256(temp.view(), ByteView(&one, 1));
  // The second output also covers the first, as HKDF chains its blocks: HMAC(temp, first || 0x02).
  SecretKey second = internal::hmacSha256(temp.view(), first.view(), ByteView(&two, 1));
  return {std::move(first), std::move(second)};
}

internal::GcmNonce handshakeNonce(std::uint64_t n) {
  internal::GcmNonce nonce{};
  base::writeBE64(nonce.data() + 4, n);
  return nonce;
}

// Reads message tokens front to back; taking more than is left is a bad message.
class Cursor {
 public:
  explicit Cursor(ByteView data) : data_(data) {}
  base::Result<ByteView> take(std::size_t n) {
    // used_ stays within the size, so this subtraction cannot wrap, whereas used_ + n could
    // overflow for a huge n.
    if (data_.size() - used_ < n) return noiseError(NoiseFailure::badMessage);
    ByteView out = data_.subspan(used_, n);
    used_ += n;
    return out;
  }
  ByteView rest() const { return data_.subspan(used_); }

 private:
  ByteView data_;
  std::size_t used_ = 0;
};

PublicKey toKey(ByteView bytes) {
  PublicKey key{};
  assert(bytes.size() == key.size());
  std::memcpy(key.data(), bytes.data(), key.size());
  return key;
}

}  // namespace

void NoiseXX::State::mixHash(ByteView data) { h = internal::sha256(h, data); }

// Runs one Diffie-Hellman and feeds the result into the chaining key, which yields a new ck and a
// new message key k. Because ck carries over, later keys depend on all the exchanges before them.
base::Status NoiseXX::State::mixKey(const X25519Key& own, const std::optional<PublicKey>& peer) {
  if (!peer) return noiseError(NoiseFailure::wrongState);
  auto shared = own.agree(*peer);
  if (!shared) {
    // An all-zero result (a low-order key) is the peer's fault: a bad message.
    if (shared.error().code == base::Errc::protocol) return noiseError(NoiseFailure::badMessage);
    return shared.error();
  }
  HkdfOut out = hkdf(ck, shared->view());
  ck = std::move(out.first);
  k = std::move(out.second);
  // The key is new, so counting restarts. Message 2 seals s with n = 0 under the ee key and its
  // payload with n = 0 under the es key; message 3 then seals s with n = 1 under that same es key.
  n = 0;
  return base::Status::success();
}

// Until the first mixKey there is no key, so the payload of message 1 travels as plain text and is
// merely hashed. Afterwards h is the associated data, which ties each sealed part to the whole
// transcript so far.
base::Result<Bytes> NoiseXX::State::encryptAndHash(ByteView plaintext) {
  Bytes c(plaintext.begin(), plaintext.end());
  if (k) {
    c.resize(plaintext.size() + NoiseCipher::overhead);
    internal::AesGcm aead(*k);
    auto sealed = aead.seal(handshakeNonce(n), h, plaintext, c.data());
    if (!sealed) return sealed.error();
    ++n;  // at most four uses per handshake: no exhaustion to check
  }
  mixHash(c);
  return c;
}

base::Result<Bytes> NoiseXX::State::decryptAndHash(ByteView sealed) {
  Bytes p(sealed.begin(), sealed.end());
  if (k) {
    if (sealed.size() < NoiseCipher::overhead) return noiseError(NoiseFailure::badMessage);
    p.resize(sealed.size() - NoiseCipher::overhead);
    internal::AesGcm aead(*k);
    auto opened = aead.open(handshakeNonce(n), h, sealed, p.data());
    if (!opened) return opened.error();
    ++n;
  }
  // Hashes the sealed bytes, not the plaintext, to match what encryptAndHash mixed in; h must
  // still be the old value during open above.
  mixHash(sealed);
  return p;
}

NoiseXX::NoiseXX(bool initiator, X25519Key identity, ByteView prologue, std::optional<X25519Key> ephemeral)
    : initiator_(initiator),
      s_(std::move(identity)),
      e_(ephemeral ? std::move(*ephemeral) : X25519Key::generate()) {
  // The protocol name is shorter than the hash: it is padded with zeros, not hashed.
  static_assert(protocolName.size() <= 32);
  std::memcpy(state_.h.data(), protocolName.data(), protocolName.size());
  // Copied before the prologue is mixed in: ck starts from the protocol name alone, while h also
  // covers the prologue. Sides with different prologues fail at the first sealed part.
  state_.ck = SecretKey(state_.h);
  state_.mixHash(prologue);
}

base::Error NoiseXX::fail(base::Error error) {
  failed_ = error;
  return error;
}

base::Result<Bytes> NoiseXX::write(ByteView payload) {
  if (failed_) return *failed_;
  // A call out of turn is a lasting failure too, not one the caller can retry.
  if (finished() || !writesAt(step_)) return fail(noiseError(NoiseFailure::wrongState));
  State next = state_;
  Bytes message;
  // e
  if (step_ == 0 || step_ == 1) {
    PublicKey e = e_.publicKey();
    message.insert(message.end(), e.begin(), e.end());
    next.mixHash(e);
    // ee
    if (step_ == 1) {
      if (auto mixed = next.mixKey(e_, next.re); !mixed) return fail(mixed.error());
    }
  }
  // s, then es (responder, message 2) or se (initiator, message 3)
  if (step_ == 1 || step_ == 2) {
    // Sealed under the key from ee, so the identity key does not cross the wire in the clear.
    auto c = next.encryptAndHash(s_.publicKey());
    if (!c) return fail(c.error());
    message.insert(message.end(), c->begin(), c->end());
    if (auto mixed = next.mixKey(s_, next.re); !mixed) return fail(mixed.error());
  }
  // payload
  auto c = next.encryptAndHash(payload);
  if (!c) return fail(c.error());
  message.insert(message.end(), c->begin(), c->end());
  state_ = std::move(next);
  ++step_;
  return message;
}

base::Result<Bytes> NoiseXX::read(ByteView message) {
  if (failed_) return *failed_;
  if (finished() || writesAt(step_)) return fail(noiseError(NoiseFailure::wrongState));
  State next = state_;
  Cursor cursor(message);
  // e
  if (step_ == 0 || step_ == 1) {
    auto re = cursor.take(kKeyBytes);
    if (!re) return fail(re.error());
    next.re = toKey(*re);
    next.mixHash(*re);
    // ee
    if (step_ == 1) {
      if (auto mixed = next.mixKey(e_, next.re); !mixed) return fail(mixed.error());
    }
  }
  // s, then es (initiator, message 2) or se (responder, message 3)
  if (step_ == 1 || step_ == 2) {
    auto c = cursor.take(kSealedKeyBytes);
    if (!c) return fail(c.error());
    auto p = next.decryptAndHash(*c);
    if (!p) return fail(p.error());
    // toKey() checks the length by assert alone, so it is tested here first.
    if (p->size() != kKeyBytes) {
      return fail(
          base::makeError(base::Errc::crypto, "invalid public key length " + std::to_string(p->size())));
    }
    // Still unproven at this point. The payload below is opened with a key derived from rs, so a
    // peer lacking the matching private key fails there and rs is not committed to state_.
    next.rs = toKey(*p);
    if (auto mixed = next.mixKey(e_, next.rs); !mixed) return fail(mixed.error());
  }
  // payload
  auto payload = next.decryptAndHash(cursor.rest());
  // All remaining bytes belong to the payload. In messages 2 and 3 even an empty payload carries a
  // tag, so a message that ends after s is a badMessage.
  if (!payload) return fail(payload.error());
  state_ = std::move(next);
  ++step_;
  return payload;
}

base::Result<NoiseXX::Split> NoiseXX::split() {
  if (failed_) return *failed_;
  // A second split would hand out the same keys and counters again.
  if (!finished() || split_) return fail(noiseError(NoiseFailure::wrongState));
  HkdfOut keys = hkdf(state_.ck, {});
  split_ = true;
  // The chaining key could derive the transport keys again, so it is dropped together with the
  // last handshake key.
  state_.ck = SecretKey();
  state_.k.reset();
  NoiseCipher c1(keys.first);
  NoiseCipher c2(keys.second);
  // The first key serves initiator to responder, the second the way back. The responder gets the
  // pair swapped, so each side's first cipher matches the other's second.
  if (initiator_) return Split{std::move(c1), std::move(c2)};
  return Split{std::move(c2), std::move(c1)};
}

}  // namespace orv::link
