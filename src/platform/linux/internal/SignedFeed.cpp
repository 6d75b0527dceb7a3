/*
 * Turns the downloaded bytes of an update offer into a checked Feed and hashes a package piece by
 * piece. The signature text goes through parseSignatureFile, its bytes with the feed's through
 * verifySignature, and then parseFeed reads the same bytes. parseFeed does not look at the
 * signature itself, so the caller must keep that order. The free functions share no state; a
 * Sha256 object carries its own from one update to the next until finish.
 */
#include "platform/linux/internal/SignedFeed.h"

#include <openssl/evp.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "base/Base64.h"
#include "base/NaturalOrder.h"
#include "platform/linux/internal/HttpFetch.h"

namespace orv::platform::linux_::internal {
namespace {

using base::Errc;
using base::makeError;
using nlohmann::json;

// One deleter serves both OpenSSL handles: the pointer type picks the overload.
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

bool isBlank(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A version text that can stand in a log line: printable ASCII, not empty, not too long.
bool isVersionText(const std::string& text) {
  // 64 characters still pass, 65 do not.
  if (text.empty() || text.size() > kMaxVersionChars) return false;
  for (char c : text) {
    // Bytes from 0x80 up fail whether char is signed (negative, below 0x20) or unsigned (above
    // 0x7E).
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

base::Result<std::string> versionField(const json& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end() || !it->is_string())
    return makeError(Errc::invalidInput, std::string("no text \"") + key + "\"");
  auto text = it->get<std::string>();
  if (!isVersionText(text))
    return makeError(Errc::invalidInput, std::string("\"") + key + "\" is not a version");
  return text;
}

}  // namespace

std::optional<base::Bytes> parseSignatureFile(base::ByteView text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  auto bytes = base::decodeBase64(base::asText(text.subspan(begin, end - begin)));
  // Valid Base64 of another length is refused as well, so a caller that gets a value has exactly
  // 64 bytes.
  if (!bytes || bytes->size() != kEd25519SignatureBytes) return std::nullopt;
  return bytes;
}

bool verifySignature(base::ByteView document, base::ByteView signature, base::ByteView publicKey) {
  if (publicKey.size() != kEd25519KeyBytes || signature.size() != kEd25519SignatureBytes) return false;
  std::unique_ptr<EVP_PKEY, PkeyFree> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
  std::unique_ptr<EVP_MD_CTX, PkeyFree> ctx(EVP_MD_CTX_new());
  if (!key || !ctx) return false;
  // Ed25519 hashes the message itself: no digest is named, the message goes in one call.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // 1 means a match; 0 (no match) and negative values (an error) both come out as false.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), document.data(), document.size()) ==
         1;
}

base::Result<Feed> parseFeed(base::ByteView document) {
  // The last argument turns exceptions off: malformed text gives a discarded value, tested next.
  json doc = json::parse(document.begin(), document.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return makeError(Errc::invalidInput, "not a JSON object");
  Feed feed;
  auto version = versionField(doc, "version");
  if (!version) return version.error();
  auto display = versionField(doc, "displayVersion");
  if (!display) return display.error();
  feed.item.version = *version;
  feed.item.displayVersion = *display;

  auto package = doc.find("package");
  if (package == doc.end() || !package->is_string())
    return makeError(Errc::invalidInput, "no text \"package\"");
  feed.package = package->get<std::string>();
  if (auto allowed = checkAddress(feed.package); !allowed)
    return makeError(Errc::invalidInput, "\"package\": " + allowed.error().text);

  auto size = doc.find("size");
  // Negative numbers, fractions and quoted digits stop here, before the conversion to an unsigned
  // type.
  if (size == doc.end() || !size->is_number_unsigned())
    return makeError(Errc::invalidInput, "no number \"size\"");
  feed.size = size->get<std::uint64_t>();
  // The upper bound is inclusive: 1073741824 bytes pass, one more does not.
  if (feed.size == 0 || feed.size > kMaxPackageBytes)
    return makeError(Errc::invalidInput, "\"size\" " + std::to_string(feed.size) + " is out of range");

  auto sha = doc.find("sha256");
  // The length is tested first, so 64 digits give the 32 bytes that Feed promises.
  if (sha == doc.end() || !sha->is_string() || sha->get<std::string>().size() != 64 ||
      !base::fromHex(sha->get<std::string>(), feed.sha256))
    return makeError(Errc::invalidInput, "\"sha256\" is not 64 hex digits");

  // A missing key leaves the notes at their default, but a present one of another type, null
  // included, fails the whole feed.
  if (auto notes = doc.find("releaseNotes"); notes != doc.end()) {
    if (!notes->is_string()) return makeError(Errc::invalidInput, "\"releaseNotes\" is not a text");
    feed.item.releaseNotes = notes->get<std::string>();
  }
  return feed;
}

std::strong_ordering compareVersions(const UpdateItem& offered, std::string_view shortVersion,
                                     std::string_view build) {
  // Offered 1.5 (60) against 1.5 (59): the display versions tie, so 60 against 59 decides and the
  // offer is newer.
  if (auto c = base::compareNumerically(offered.displayVersion, shortVersion); c != 0) return c;
  return base::compareNumerically(offered.version, build);
}

// Defined here because the header sees just OpenSSL's type names, not the function that frees.
void Sha256::Free::operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  // A null ctx_ is the mark of failure: later updates then do nothing and finish returns no bytes.
  if (ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) ctx_.reset();
}

void Sha256::update(base::ByteView piece) {
  if (ctx_ && EVP_DigestUpdate(ctx_.get(), piece.data(), piece.size()) != 1) ctx_.reset();
}

base::Bytes Sha256::finish() {
  // Sized for OpenSSL's largest digest, then cut to the n bytes written, 32 for SHA-256.
  base::Bytes out(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  if (!ctx_ || EVP_DigestFinal_ex(ctx_.get(), out.data(), &n) != 1) return {};
  // The object is spent now: a second finish returns empty.
  ctx_.reset();
  out.resize(n);
  return out;
}

}  // namespace orv::platform::linux_::internal
