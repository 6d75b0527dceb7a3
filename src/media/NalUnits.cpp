/*
 * Converts encoded H.264 and HEVC pictures between start codes and 4-byte lengths. splitAnnexB
 * walks the stream with nextUnitStart and uses each unit's type to file it as a parameter set,
 * copy it as picture data or drop it. The two reverse functions walk the lengths instead and check
 * each against the bytes left; one builds a new buffer, the other overwrites its input.
 */
#include "media/NalUnits.h"

namespace orv::media {
namespace {

// H.264 (ITU-T H.264 table 7-1) and HEVC (ITU-T H.265 table 7-1) unit types we look at.
constexpr int kAvcIdr = 5, kAvcSps = 7, kAvcPps = 8, kAvcAud = 9;
constexpr int kHevcIdrWRadl = 19, kHevcIdrNLp = 20, kHevcVps = 32, kHevcSps = 33, kHevcPps = 34,
              kHevcAud = 35;

// Index of the first byte after the next start code at or after `from`, or size.
std::size_t nextUnitStart(base::ByteView s, std::size_t from) {
  for (std::size_t i = from; i + 3 <= s.size(); ++i) {
    // A byte above 1 is no part of a start code, so the search goes on behind it: i += 2 and the
    // loop's ++i move three bytes ahead.
    if (s[i + 2] > 1) {
      i += 2;  // no start code can end at i + 2 or earlier
      continue;
    }
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) return i + 3;
  }
  return s.size();
}

}  // namespace

int nalType(std::uint8_t firstByte, VideoCodec codec) {
  // H.264 keeps the type in the low five bits (0x65 gives 5), HEVC in the six bits below the top
  // one (0x26 gives 19).
  return codec == VideoCodec::h264 ? (firstByte & 0x1f) : ((firstByte >> 1) & 0x3f);
}

bool isParameterSet(int type, VideoCodec codec) {
  if (codec == VideoCodec::h264) return type == kAvcSps || type == kAvcPps;
  return type == kHevcVps || type == kHevcSps || type == kHevcPps;
}

AccessUnit splitAnnexB(base::ByteView s, VideoCodec codec) {
  AccessUnit unit;
  unit.data.reserve(s.size() + 16);
  std::size_t start = nextUnitStart(s, 0);
  while (start < s.size()) {
    // For 00 00 01 65 88 00 00 00 01 start is 3 and next is 9. The end is first 6, then 5 once the
    // extra zero of the 4-byte start code is trimmed.
    std::size_t next = nextUnitStart(s, start);
    // The unit ends at the next start code's "00 00 01"; zeros before it are padding.
    std::size_t end = next == s.size() ? s.size() : next - 3;
    while (end > start && s[end - 1] == 0) --end;
    if (end > start) {
      base::ByteView nal = s.subspan(start, end - start);
      int type = nalType(nal[0], codec);
      if (isParameterSet(type, codec)) {
        unit.parameterSets.emplace_back(nal.begin(), nal.end());
      } else if (type != (codec == VideoCodec::h264 ? kAvcAud : kHevcAud)) {
        // The length counts the unit only, not its own four bytes.
        base::appendBE32(unit.data, static_cast<std::uint32_t>(nal.size()));
        unit.data.insert(unit.data.end(), nal.begin(), nal.end());
        if (codec == VideoCodec::h264 ? type == kAvcIdr : (type == kHevcIdrWRadl || type == kHevcIdrNLp)) {
          unit.idr = true;
        }
      }
    }
    start = next;
  }
  return unit;
}

base::Bytes lengthPrefixedToAnnexB(base::ByteView data) {
  base::Bytes out;
  out.reserve(data.size() + 16);
  std::size_t pos = 0;
  while (pos < data.size()) {
    if (data.size() - pos < 4) return {};
    std::size_t length = base::readBE32(data.data() + pos);
    pos += 4;
    // Compared with the bytes left, not as pos + length, so a huge length cannot wrap around. Zero
    // is accepted here and gives a bare start code.
    if (length > data.size() - pos) return {};
    static constexpr std::uint8_t kStartCode[] = {0, 0, 0, 1};
    out.insert(out.end(), std::begin(kStartCode), std::end(kStartCode));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
               data.begin() + static_cast<std::ptrdiff_t>(pos + length));
    pos += length;
  }
  return out;
}

bool lengthPrefixedToAnnexBInPlace(std::span<std::uint8_t> data) {
  if (data.empty()) return false;
  std::size_t pos = 0;
  while (pos < data.size()) {
    if (data.size() - pos < 4) return false;
    std::size_t length = base::readBE32(data.data() + pos);
    // The subtraction cannot wrap, as at least four bytes are known to be left.
    if (length == 0 || length > data.size() - pos - 4) return false;
    // A big-endian 1 is 00 00 00 01. It overwrites the length, which therefore has to be read
    // first.
    base::writeBE32(data.data() + pos, 1);
    pos += 4 + length;
  }
  return true;
}

}  // namespace orv::media
