// The frame reader on arbitrary bytes, as an accepting side would meet them. The first
// byte picks the state:
//   even: before the handshake; the rest is the raw byte stream from the peer (headers,
//         bodies, handshake messages, garbage);
//   odd:  after a real handshake with fixed keys (bit 1: authorized); the rest is a list
//         of frames (kind, 2-byte plaintext length, plaintext, 1 byte of "tamper") that
//         the harness seals for the reader, so that bodies get past the cipher into the
//         control decoder.
// Every header must be judged before a body is taken, no accepted body may exceed the
// receive limit, and the reader must never crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "link/internal/FrameReader.h"

namespace {

using namespace orv;
using link::internal::FrameHeader;
using link::internal::FrameReader;

link::X25519Key fixedKey(std::uint8_t fill) { return *link::X25519Key::fromRaw(base::Bytes(32, fill)); }

FrameReader reader(bool initiator, std::uint8_t s, std::uint8_t e) {
  return FrameReader(initiator,
                     link::NoiseXX(initiator, fixedKey(s), base::asBytes("Orvelline/2"), fixedKey(e)));
}

// True while the reader may go on reading.
bool feed(FrameReader& r, const FrameHeader& header, base::Bytes& body) {
  auto outcome = r.body(header, body);
  return std::holds_alternative<FrameReader::HandshakeStep>(outcome) ||
         std::holds_alternative<FrameReader::Message>(outcome) ||
         std::holds_alternative<FrameReader::Undecodable>(outcome) ||
         std::holds_alternative<FrameReader::Media>(outcome);
}

void rawStream(const std::uint8_t* data, std::size_t size) {
  FrameReader r = reader(false, 1, 2);
  std::size_t at = 0;
  while (size - at >= 5) {
    std::array<std::uint8_t, 5> bytes{};
    std::copy_n(data + at, 5, bytes.begin());
    at += 5;
    FrameHeader header = FrameHeader::parse(bytes);
    if (r.judge(header, false) != FrameReader::Verdict::readBody) return;
    auto limit = link::internal::receiveLimit(header.kind, r.hasKeys(), false);
    if (!limit || header.length > *limit) std::abort();  // let through over the limit
    if (size - at < header.length) return;               // the peer stalls: nothing more comes
    base::Bytes body(data + at, data + at + header.length);
    at += header.length;
    if (!feed(r, header, body)) return;
  }
}

void sealedFrames(const std::uint8_t* data, std::size_t size, bool authorized) {
  FrameReader initiator = reader(true, 3, 4);
  FrameReader responder = reader(false, 5, 6);
  std::optional<link::NoiseCipher> send;
  auto step = std::get<FrameReader::HandshakeStep>(initiator.start());
  for (FrameReader* next : {&responder, &initiator, &responder}) {
    FrameHeader header{4, static_cast<std::uint32_t>(step.reply->size())};
    auto outcome = next->body(header, *step.reply);
    step = std::move(std::get<FrameReader::HandshakeStep>(outcome));
    if (next == &initiator && step.established) send.emplace(std::move(step.established->send));
    if (!step.reply) break;
  }
  if (!send || !responder.hasKeys()) std::abort();  // fixed keys always complete

  std::size_t at = 0;
  while (size - at >= 4) {
    std::uint8_t kind = data[at];
    std::size_t length = (std::size_t{data[at + 1]} << 8) | data[at + 2];
    std::uint8_t tamper = data[at + 3];
    at += 4;
    length = std::min(length, size - at);
    FrameHeader header{kind, static_cast<std::uint32_t>(length + link::NoiseCipher::overhead)};
    base::Bytes body(header.length);
    if (!send->sealInto(base::ByteView(data + at, length), header.bytes(), body.data())) return;
    at += length;
    if (tamper != 0) body[tamper % body.size()] ^= tamper;
    if (responder.judge(header, authorized) != FrameReader::Verdict::readBody) return;
    if (!feed(responder, header, body)) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if ((data[0] & 1) == 0) {
    rawStream(data + 1, size - 1);
  } else {
    sealedFrames(data + 1, size - 1, (data[0] & 2) != 0);
  }
  return 0;
}
