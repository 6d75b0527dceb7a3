/*
 * Wraps OpenSSL's X25519 key objects and holds raw secrets in buffers that wipe themselves. A key
 * pair comes from generate() or fromRaw(), and agree() combines it with a peer's raw public key
 * into a shared secret. Input of the wrong length is turned away with an error before OpenSSL sees
 * it, while a failing random generator ends the process.
 */
#include "link/X25519Key.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orv::link {
namespace {

struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

// Takes over the caller's reference. A null key is allowed: EVP_PKEY_free ignores null, and the
// resulting pointer tests false, which agree() relies on.
std::shared_ptr<EVP_PKEY> adopt(EVP_PKEY* key) { return {key, EVP_PKEY_free}; }

}  // namespace

SecretKey::SecretKey(base::ByteView bytes) {
  assert(bytes.size() == size);
  std::memcpy(bytes_.data(), bytes.data(), size);
}

// The array has no cheaper move than a copy, so the source is wiped afterwards and is left as 32
// zero bytes, still usable.
SecretKey::SecretKey(SecretKey&& other) noexcept : bytes_(other.bytes_) {
  OPENSSL_cleanse(other.bytes_.data(), size);
}

SecretKey& SecretKey::operator=(SecretKey&& other) noexcept {
  // Without this test a self-move would wipe the very bytes it should keep.
  if (this != &other) {
    bytes_ = other.bytes_;
    OPENSSL_cleanse(other.bytes_.data(), size);
  }
  return *this;
}

SecretKey::~SecretKey() { OPENSSL_cleanse(bytes_.data(), size); }

// ORs all bytes together with no early exit, so the running time does not tell where the first
// non-zero byte is.
bool SecretKey::isZero() const {
  std::uint8_t acc = 0;
  for (std::uint8_t b : bytes_) acc = static_cast<std::uint8_t>(acc | b);
  return acc == 0;
}

X25519Key::X25519Key(std::shared_ptr<EVP_PKEY> key) : key_(std::move(key)) {}

X25519Key X25519Key::generate() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
  if (key == nullptr) {
    std::fputs("orvelline: the random generator failed, no key can be made\n", stderr);
    std::abort();
  }
  return X25519Key(adopt(key));
}

base::Result<X25519Key> X25519Key::fromRaw(base::ByteView raw) {
  if (raw.size() != SecretKey::size) {
    return base::makeError(base::Errc::crypto, "invalid private key length " + std::to_string(raw.size()));
  }
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, raw.data(), raw.size());
  if (key == nullptr) return base::makeError(base::Errc::crypto, "invalid private key");
  return X25519Key(adopt(key));
}

PublicKey X25519Key::publicKey() const {
  PublicKey out{};
  // Goes in as the buffer's capacity and comes back as the number of bytes written.
  std::size_t len = out.size();
  [[maybe_unused]] int ok = EVP_PKEY_get_raw_public_key(key_.get(), out.data(), &len);
  assert(ok == 1 && len == out.size());
  return out;
}

SecretKey X25519Key::rawPrivate() const {
  SecretKey out;
  std::size_t len = SecretKey::size;
  [[maybe_unused]] int ok = EVP_PKEY_get_raw_private_key(key_.get(), out.data(), &len);
  assert(ok == 1 && len == SecretKey::size);
  return out;
}

base::Result<SecretKey> X25519Key::agree(base::ByteView peerPublic) const {
  if (peerPublic.size() != PublicKey{}.size()) {
    return base::makeError(base::Errc::crypto,
                           "invalid public key length " + std::to_string(peerPublic.size()));
  }
  auto peer =
      adopt(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerPublic.data(), peerPublic.size()));
  if (!peer) return base::makeError(base::Errc::crypto, "invalid public key");
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key_.get(), nullptr));
  // Wipes itself on each error return below, so a partly written secret does not stay on the
  // stack.
  SecretKey shared;
  std::size_t len = SecretKey::size;
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1) {
    return base::makeError(base::Errc::crypto, "key agreement failed");
  }
  // OpenSSL refuses a result of all zeros itself (a low-order peer key); the check
  // below keeps that rule whatever the library does.
  if (EVP_PKEY_derive(ctx.get(), shared.data(), &len) != 1 || len != SecretKey::size || shared.isZero()) {
    return base::makeError(base::Errc::protocol, "low-order public key");
  }
  return shared;
}

}  // namespace orv::link
