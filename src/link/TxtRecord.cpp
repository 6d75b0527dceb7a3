#include "link/TxtRecord.h"

#include <algorithm>

namespace orv::link {

namespace {
constexpr std::size_t kMaxEntryBytes = 255;  // what one length byte can say
}

base::Bytes encodeTxt(const TxtDictionary& entries) {
  base::Bytes out;
  for (const auto& [key, value] : entries) {  // std::map: ascending byte order of keys
    std::string entry = key + "=" + value;
    if (entry.size() > kMaxEntryBytes) entry.resize(kMaxEntryBytes);
    out.push_back(static_cast<std::uint8_t>(entry.size()));
    out.insert(out.end(), entry.begin(), entry.end());
  }
  return out;
}

std::optional<TxtDictionary> parseTxt(base::ByteView record) {
  if (record.size() > kMaxTxtBytes) return std::nullopt;
  TxtDictionary entries;
  std::size_t at = 0;
  while (at < record.size()) {
    std::size_t length = record[at++];
    if (length > record.size() - at) return std::nullopt;
    std::string_view entry = base::asText(record.subspan(at, length));
    at += length;
    std::size_t equals = std::min(entry.find('='), entry.size());
    if (equals == 0) continue;  // no key (also the empty string of an empty record)
    std::string key(entry.substr(0, equals));
    std::transform(key.begin(), key.end(), key.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    std::string value(equals < entry.size() ? entry.substr(equals + 1) : std::string_view{});
    entries.emplace(std::move(key), std::move(value));  // keeps the first of repeated keys
  }
  return entries;
}

}  // namespace orv::link
