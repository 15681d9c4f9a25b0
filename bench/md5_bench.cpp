// MD5 against OpenSSL's libcrypto MD5, side by side on the same buffers.
#define OPENSSL_SUPPRESS_DEPRECATED  // the plain MD5_* calls are the fastest path
#include <benchmark/benchmark.h>
#include <openssl/md5.h>

#include <random>
#include <vector>

#include "base/fs/md5.h"

namespace {

// The generator starts from the constant seed 3 on each call, so both benchmarks hash identical
// bytes for a given size, in this run and the next.
std::vector<unsigned char> Buffer(std::size_t size) {
  std::mt19937 rng(3);
  std::vector<unsigned char> data(size);
  for (auto& b : data) b = static_cast<unsigned char>(rng());
  return data;
}

void BM_Md5Node(benchmark::State& state) {
  const auto data = Buffer(static_cast<std::size_t>(state.range(0)));
  cmn::MD5Hash hash;
  for (auto _ : state) {
    // One hash object serves all iterations, so its construction stays outside the timed loop. The
    // narrowing to unsigned holds for the sizes registered below, at most 1 << 20 = 1048576 bytes.
    hash.CalculateHash(data.data(), static_cast<unsigned>(data.size()));
    benchmark::DoNotOptimize(hash.GetHashDataPtr());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_Md5OpenSsl(benchmark::State& state) {
  const auto data = Buffer(static_cast<std::size_t>(state.range(0)));
  unsigned char digest[MD5_DIGEST_LENGTH];
  for (auto _ : state) {
    // MD5_Final ends the context's use, so each iteration needs a fresh MD5_Init, and its cost
    // counts.
    MD5_CTX ctx;
    MD5_Init(&ctx);
    MD5_Update(&ctx, data.data(), data.size());
    MD5_Final(digest, &ctx);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

BENCHMARK(BM_Md5Node)->Arg(64)->Arg(1024)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_Md5OpenSsl)->Arg(64)->Arg(1024)->Arg(64 << 10)->Arg(1 << 20);

}  // namespace
