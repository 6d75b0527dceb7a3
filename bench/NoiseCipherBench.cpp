// Sealing and opening frame bodies with NoiseCipher against bare OpenSSL AES-256-GCM
// (one context, key set once, a new IV per message) in the same run. The ratio should be
// close to 1: the cipher adds a counter and an error check, no copy.

#include <openssl/evp.h>

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "RatioReporter.h"
#include "link/NoiseCipher.h"

namespace {

using orv::base::Bytes;
using orv::link::NoiseCipher;
using orv::link::SecretKey;

SecretKey benchKey() { return SecretKey(Bytes(32, 0x42)); }
// Authenticated with each message but not encrypted. The raw benchmarks pass its length as a
// literal 5, so a change of size here must be made there too.
const Bytes kHeader = {2, 0, 0, 0, 0};

std::size_t sizeOf(const benchmark::State& state) { return static_cast<std::size_t>(state.range(0)); }
// Counts body bytes only; header and tag are left out on both sides of the ratio.
void countBytes(benchmark::State& state) { state.SetBytesProcessed(state.iterations() * state.range(0)); }

// Messages sealed for counters 0, 1, ...: a ring of about 4 MB that the open benchmarks
// cycle through.
struct Ring {
  // For 1024-byte bodies this gives 4194304 / 1024 = 4096 messages, for 256 KB bodies 16. The
  // floor of 4 takes effect only above 1 MB. A size of 0 would divide by zero.
  explicit Ring(std::size_t size) : count(std::max<std::size_t>(4, (4u << 20) / size)) {
    NoiseCipher sender(benchKey());
    Bytes body(size, 0x17);
    // One sender seals them in order, so a message's index is also its counter; both open
    // benchmarks rely on that.
    for (std::size_t i = 0; i < count; ++i) messages.push_back(*sender.seal(body, kHeader));
  }
  std::size_t count;
  std::vector<Bytes> messages;
};

void NoiseSeal(benchmark::State& state) {
  NoiseCipher cipher(benchKey());
  Bytes body(sizeOf(state), 0x17);
  Bytes out(body.size() + NoiseCipher::overhead);
  for (auto _ : state) {
    if (!cipher.sealInto(body, kHeader, out.data()).ok()) std::abort();
    benchmark::DoNotOptimize(out.data());
  }
  countBytes(state);
}

void NoiseOpen(benchmark::State& state) {
  Ring ring(sizeOf(state));
  Bytes out(sizeOf(state));
  std::optional<NoiseCipher> receiver;
  std::size_t i = 0;
  for (auto _ : state) {
    // True on the first pass too, so the receiver exists before it is used. With 16 messages it is
    // rebuilt at i = 0, 16, 32 and so on, with the clock paused to keep the key setup out of the
    // result.
    if (i % ring.count == 0) {
      state.PauseTiming();
      receiver.emplace(benchKey());  // back to counter 0 for the ring's first message
      state.ResumeTiming();
    }
    if (!receiver->openInto(ring.messages[i++ % ring.count], kHeader, out.data()).ok()) std::abort();
    benchmark::DoNotOptimize(out.data());
  }
  countBytes(state);
}

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

void RawSeal(benchmark::State& state) {
  SecretKey key = benchKey();
  Ctx ctx(EVP_CIPHER_CTX_new());
  EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nullptr);
  Bytes body(sizeOf(state), 0x17);
  Bytes out(body.size() + 16);
  unsigned char iv[12] = {};
  std::uint64_t n = 0;
  int len = 0;
  for (auto _ : state) {
    // The IV is four zero bytes and then the counter in big-endian order: n = 1 changes only the
    // last byte.
    orv::base::writeBE64(iv + 4, n++);
    // Null cipher and key keep the ones already in the context; only the IV changes.
    EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, nullptr, iv);
    // A null output makes this additional authenticated data, which has to go in before the body.
    EVP_EncryptUpdate(ctx.get(), nullptr, &len, kHeader.data(), 5);
    EVP_EncryptUpdate(ctx.get(), out.data(), &len, body.data(), static_cast<int>(body.size()));
    // GCM writes no more bytes here, but the tag can be read only after this call.
    EVP_EncryptFinal_ex(ctx.get(), out.data() + body.size(), &len);
    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, out.data() + body.size());
    benchmark::DoNotOptimize(out.data());
  }
  countBytes(state);
}

void RawOpen(benchmark::State& state) {
  Ring ring(sizeOf(state));
  SecretKey key = benchKey();
  Ctx ctx(EVP_CIPHER_CTX_new());
  EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nullptr);
  Bytes out(sizeOf(state));
  unsigned char iv[12] = {};
  std::size_t i = 0;
  int len = 0;
  for (auto _ : state) {
    std::size_t index = i++ % ring.count;
    const Bytes& sealed = ring.messages[index];
    unsigned char tag[16];
    std::copy_n(sealed.data() + out.size(), 16, tag);
    // The IV follows the ring index, not the running count, because after a wrap message 0 still
    // needs counter 0.
    orv::base::writeBE64(iv + 4, index);
    EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, nullptr, iv);
    EVP_DecryptUpdate(ctx.get(), nullptr, &len, kHeader.data(), 5);
    EVP_DecryptUpdate(ctx.get(), out.data(), &len, sealed.data(), static_cast<int>(out.size()));
    // The tag has to be set before the final call, which compares it and returns 1 only on a
    // match.
    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag);
    if (EVP_DecryptFinal_ex(ctx.get(), out.data() + out.size(), &len) != 1) std::abort();
    benchmark::DoNotOptimize(out.data());
  }
  countBytes(state);
}

BENCHMARK(NoiseSeal)->Arg(1024)->Arg(256 * 1024);
BENCHMARK(RawSeal)->Arg(1024)->Arg(256 * 1024);
BENCHMARK(NoiseOpen)->Arg(1024)->Arg(256 * 1024);
BENCHMARK(RawOpen)->Arg(1024)->Arg(256 * 1024);

}  // namespace

int main(int argc, char** argv) {
  auto args = orv::bench::RatioReporter::withDefaults(argc, argv);
  int count = static_cast<int>(args.size()) - 1;
  benchmark::Initialize(&count, args.data());
  orv::bench::RatioReporter reporter;
  // These are the suffixes the library makes from the Arg values, 256 * 1024 being 262144; they
  // must change together.
  for (const char* size : {"/1024", "/262144"}) {
    reporter.compare(std::string("NoiseSeal") + size, std::string("RawSeal") + size);
    reporter.compare(std::string("NoiseOpen") + size, std::string("RawOpen") + size);
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
