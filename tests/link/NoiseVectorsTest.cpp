// Published Noise test vectors, byte for byte. Every JSON file in tests/data/noise/ is
// read, and every vector in it for our protocol runs with both roles at once: each
// handshake message is written by one side, compared with the vector and read by the
// other, then the handshake hash and the transport messages (empty associated data) are
// compared the same way. A new vector file needs no change here.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "base/Bytes.h"
#include "link/NoiseXX.h"
#include "support/TestSupport.h"

namespace orv::link {
namespace {

using base::Bytes;
using nlohmann::json;

Bytes hexField(const json& v, const char* key) {
  Bytes out;
  EXPECT_TRUE(v.contains(key) && v[key].is_string()) << key;
  if (v.contains(key) && v[key].is_string()) {
    EXPECT_TRUE(base::fromHex(v[key].get<std::string>(), out)) << key;
  }
  return out;
}

X25519Key keyField(const json& v, const char* key) {
  auto k = X25519Key::fromRaw(hexField(v, key));
  EXPECT_TRUE(k.ok()) << key;
  return k.ok() ? *k : X25519Key::generate();
}

// Vectors for other protocols, pre-shared keys or fallback handshakes are not ours.
bool applies(const json& v) {
  std::string name = v.value("protocol_name", v.value("name", std::string()));
  if (name != NoiseXX::protocolName) return false;
  for (const char* key : {"init_psks", "resp_psks"}) {
    if (v.contains(key) && !v[key].empty()) return false;
  }
  return !v.value("fallback", false) && !v.contains("hybrid") && !v.value("fail", false);
}

void runVector(const json& v) {
  NoiseXX initiator(true, keyField(v, "init_static"), hexField(v, "init_prologue"),
                    keyField(v, "init_ephemeral"));
  NoiseXX responder(false, keyField(v, "resp_static"), hexField(v, "resp_prologue"),
                    keyField(v, "resp_ephemeral"));
  const json& messages = v.at("messages");
  ASSERT_GE(messages.size(), 3u);

  std::optional<NoiseXX::Split> i, r;
  for (std::size_t m = 0; m < messages.size(); ++m) {
    SCOPED_TRACE("message " + std::to_string(m));
    Bytes payload = hexField(messages[m], "payload");
    Bytes expected = hexField(messages[m], "ciphertext");
    bool initiatorSends = m % 2 == 0;
    if (m < 3) {
      NoiseXX& writer = initiatorSends ? initiator : responder;
      NoiseXX& reader = initiatorSends ? responder : initiator;
      auto written = writer.write(payload);
      ASSERT_TRUE(written.ok()) << written.error().text;
      EXPECT_EQ(base::toHex(*written), base::toHex(expected));
      auto read = reader.read(expected);
      ASSERT_TRUE(read.ok()) << read.error().text;
      EXPECT_EQ(base::toHex(*read), base::toHex(payload));
      if (m == 2) {
        ASSERT_TRUE(initiator.finished() && responder.finished());
        if (v.contains("handshake_hash")) {
          EXPECT_EQ(base::toHex(initiator.h()), v["handshake_hash"].get<std::string>());
        }
        EXPECT_EQ(initiator.h(), responder.h());
        EXPECT_EQ(initiator.remoteStatic(), std::optional(keyField(v, "resp_static").publicKey()));
        EXPECT_EQ(responder.remoteStatic(), std::optional(keyField(v, "init_static").publicKey()));
        auto si = initiator.split();
        auto sr = responder.split();
        ASSERT_TRUE(si.ok() && sr.ok());
        i.emplace(std::move(*si));
        r.emplace(std::move(*sr));
      }
      continue;
    }
    NoiseCipher& send = initiatorSends ? i->send : r->send;
    NoiseCipher& receive = initiatorSends ? r->receive : i->receive;
    auto sealed = send.seal(payload, {});
    ASSERT_TRUE(sealed.ok());
    EXPECT_EQ(base::toHex(*sealed), base::toHex(expected));
    auto opened = receive.open(expected, {});
    ASSERT_TRUE(opened.ok()) << opened.error().text;
    EXPECT_EQ(*opened, payload);
  }
}

TEST(NoiseVectors, EveryPublishedVectorReproducesByteForByte) {
  int ran = 0;
  for (const auto& entry : std::filesystem::directory_iterator(test::testData("noise"))) {
    if (entry.path().extension() != ".json") continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path());
    json doc = json::parse(in);
    const json& vectors = doc.is_array() ? doc : doc.at("vectors");
    for (std::size_t n = 0; n < vectors.size(); ++n) {
      if (!applies(vectors[n])) continue;
      SCOPED_TRACE("vector " + std::to_string(n));
      runVector(vectors[n]);
      ++ran;
    }
  }
  EXPECT_GT(ran, 0) << "no vector for " << NoiseXX::protocolName << " in tests/data/noise";
}

}  // namespace
}  // namespace orv::link
