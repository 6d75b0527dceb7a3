/*
 * Turns the list of paired machines into JSON text and back. Encoding builds one object per peer,
 * with the key in Base64 and the time as a floating-point count of seconds. Decoding checks each
 * entry in full before adding it, and gives up on the first failure, so a caller gets the complete
 * list or nothing.
 */
#include "link/TrustedPeer.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "base/Base64.h"

namespace orv::link {
namespace {

using nlohmann::ordered_json;
using Micros = std::chrono::microseconds;

// 2001-01-01 00:00:00 UTC, the reference date of the file's "added".
constexpr std::chrono::seconds kReferenceDate{978'307'200};

// Times before the reference date come out negative: a default "added" (1970) gives -978307200.0.
double toReferenceSeconds(std::chrono::sys_time<Micros> t) {
  return std::chrono::duration<double>(t.time_since_epoch() - kReferenceDate).count();
}

std::optional<std::chrono::sys_time<Micros>> fromReferenceSeconds(double seconds) {
  // Within about ±290,000 years a microsecond count fits into 64 bits.
  if (!std::isfinite(seconds) || std::fabs(seconds) > 9e12) return std::nullopt;
  // Rounding, not truncation, restores the exact microsecond: a present-day count of about 8e8
  // seconds is stored as a double to within roughly 1e-7 s. At the limit, 9e12 s gives 9e18 µs,
  // and adding the reference date's 9.8e14 still stays below the 64-bit maximum of about 9.22e18.
  auto micros = static_cast<std::int64_t>(std::llround(seconds * 1e6));
  return std::chrono::sys_time<Micros>(Micros(micros) + kReferenceDate);
}

std::optional<std::string> stringField(const ordered_json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::string encodeTrustedPeers(const std::vector<TrustedPeer>& peers) {
  ordered_json array = ordered_json::array();
  for (const TrustedPeer& p : peers) {
    array.push_back({{"id", p.id},
                     {"key", base::encodeBase64(p.key)},
                     {"name", p.name},
                     {"model", p.model},
                     {"added", toReferenceSeconds(p.added)}});
  }
  // Text that is not UTF-8 (from a peer that sent it) is written with replacement
  // characters rather than making the whole list unwritable.
  return array.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::optional<std::vector<TrustedPeer>> decodeTrustedPeers(base::ByteView text) {
  ordered_json doc = ordered_json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_array()) return std::nullopt;
  std::vector<TrustedPeer> out;
  out.reserve(doc.size());
  for (const ordered_json& entry : doc) {
    if (!entry.is_object()) return std::nullopt;
    auto id = stringField(entry, "id");
    auto key = stringField(entry, "key");
    auto name = stringField(entry, "name");
    auto model = stringField(entry, "model");
    auto added = entry.find("added");
    // Integers count as numbers too, so an "added" of 0 reads as the reference date itself.
    if (!id || !key || !name || !model || added == entry.end() || !added->is_number()) return std::nullopt;
    auto keyBytes = base::decodeBase64(*key);
    auto when = fromReferenceSeconds(added->get<double>());
    if (!keyBytes || !when) return std::nullopt;
    out.push_back(
        TrustedPeer{std::move(*id), std::move(*keyBytes), std::move(*name), std::move(*model), *when});
  }
  return out;
}

}  // namespace orv::link
