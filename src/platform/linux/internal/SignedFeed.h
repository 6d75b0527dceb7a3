#pragma once
// The update feed: a small JSON document, signed with Ed25519 by whoever publishes
// releases (scripts/sign-release). The signature is detached: the file beside the feed,
// "<feed address>.sig", holds the Base64 of the 64 signature bytes over the feed's exact
// bytes. The document is read only after its signature has been verified:
//
//   {"version": "60", "displayVersion": "1.5",
//    "package": "https://example.org/orvelline_1.5_amd64.deb", "size": 5123456,
//    "sha256": "<64 hex digits>", "releaseNotes": "https://example.org/1.5.html"}
//
// "releaseNotes" may be left out; other keys are ignored.

#include <openssl/types.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/Bytes.h"
#include "base/Result.h"
#include "platform/UpdateEngine.h"

namespace orv::platform::linux_::internal {

inline constexpr std::size_t kMaxFeedBytes = 64 * 1024;      // a real feed has a few hundred
inline constexpr std::size_t kMaxSignatureFileBytes = 1024;  // 88 characters of Base64
inline constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{1} << 30;
inline constexpr std::size_t kMaxVersionChars = 64;
inline constexpr std::size_t kEd25519KeyBytes = 32;
inline constexpr std::size_t kEd25519SignatureBytes = 64;

struct Feed {
  UpdateItem item;
  std::string package;  // the package's address (passes checkAddress)
  std::uint64_t size = 0;
  base::Bytes sha256;  // 32 bytes
};

// The signature file's 64 bytes; blanks and line breaks around the Base64 are allowed.
std::optional<base::Bytes> parseSignatureFile(base::ByteView text);

// True when `signature` is a valid Ed25519 signature of `document` by `publicKey`.
bool verifySignature(base::ByteView document, base::ByteView signature, base::ByteView publicKey);

// The verified document as a feed; the error names what is wrong with it.
base::Result<Feed> parseFeed(base::ByteView document);

// How the offered version stands to this program's: the display versions first, then the
// machine versions (a rebuilt release), both compared numerically ("1.10" after "1.9").
std::strong_ordering compareVersions(const UpdateItem& offered, std::string_view shortVersion,
                                     std::string_view build);

// SHA-256 over a stream of pieces.
class Sha256 {
 public:
  Sha256();
  void update(base::ByteView piece);
  base::Bytes finish();  // 32 bytes; empty when OpenSSL failed

 private:
  struct Free {
    void operator()(EVP_MD_CTX* c) const;
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx_;
};

}  // namespace orv::platform::linux_::internal
