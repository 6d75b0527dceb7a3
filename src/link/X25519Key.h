#pragma once
// X25519 keys as the Noise channel and the trust store hold them. Private keys live in an
// OpenSSL key object, which wipes its secret when the last reference goes; raw secret
// bytes that leave it (the identity file's content, key-agreement results, symmetric keys)
// are held in SecretKey, which wipes itself too.

#include <openssl/types.h>

#include <array>
#include <cstdint>
#include <memory>

#include "base/Bytes.h"
#include "base/Result.h"

namespace orv::link {

// A raw X25519 public key: the little-endian u-coordinate.
using PublicKey = std::array<std::uint8_t, 32>;

// 32 secret bytes, wiped with OPENSSL_cleanse when they go (and when moved from).
class SecretKey {
 public:
  static constexpr std::size_t size = 32;

  SecretKey() = default;
  explicit SecretKey(base::ByteView bytes);  // exactly 32 bytes (asserted)
  SecretKey(const SecretKey& other) = default;
  SecretKey& operator=(const SecretKey& other) = default;
  SecretKey(SecretKey&& other) noexcept;
  SecretKey& operator=(SecretKey&& other) noexcept;
  ~SecretKey();

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  base::ByteView view() const { return bytes_; }
  bool isZero() const;  // constant time

 private:
  std::array<std::uint8_t, size> bytes_{};
};

class X25519Key {
 public:
  // A fresh key from OpenSSL's random generator. A generator that fails cannot make any
  // key safely, so the process stops with a message instead of going on.
  static X25519Key generate();
  // The raw 32-byte private key (as "identity.key" stores it); other lengths fail.
  static base::Result<X25519Key> fromRaw(base::ByteView raw);

  PublicKey publicKey() const;
  SecretKey rawPrivate() const;
  // The 32-byte shared secret with the peer's raw public key. A key of another length
  // fails with Errc::crypto; a low-order peer key, whose result is all zero, fails with
  // Errc::protocol (the caller's "bad message").
  base::Result<SecretKey> agree(base::ByteView peerPublic) const;

 private:
  explicit X25519Key(std::shared_ptr<EVP_PKEY> key);
  std::shared_ptr<EVP_PKEY> key_;  // shared, never modified: copies are cheap and safe
};

}  // namespace orv::link
