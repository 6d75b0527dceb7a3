#pragma once
// The DNS-SD TXT record in its wire form (RFC 6763 6): strings of "key=value", each behind
// one byte holding its length, one after the other.

#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "base/Bytes.h"

namespace orv::link {

using TxtDictionary = std::map<std::string, std::string>;

// The largest record a multicast DNS answer can carry (RFC 6762 17: 9000-byte messages).
constexpr std::size_t kMaxTxtBytes = 8900;

// The entries in ascending key order, each key "=" value cut to its first 255 bytes (the
// cut may split a multi-byte character). An empty dictionary gives no bytes.
base::Bytes encodeTxt(const TxtDictionary& entries);

// The dictionary a received record holds. Keys are matched without regard to ASCII case
// and come out in lower case; the first of repeated keys counts; an entry without "="
// is a key with an empty value; empty strings and entries without a key are skipped.
// Values are bytes as received (clean them before showing them). A length byte that runs
// past the end, or a record over kMaxTxtBytes, makes the record malformed: nothing.
std::optional<TxtDictionary> parseTxt(base::ByteView record);

}  // namespace orv::link
