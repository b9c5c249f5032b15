// Throughput of the cipher mode and of MD5, with the system's OpenSSL MD5 as the reference.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "util/cipher.h"
#include "util/md5.h"

namespace {

const uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Gives the same bytes for a given size on every run. The cast keeps the low 8 bits, so the values
// start 7, 138, 13; the third is 2 * 131 + 7 = 269, less 256.
std::vector<uint8_t> Data(size_t n) {
  std::vector<uint8_t> data(n);
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
  return data;
}

void BM_CipherEncrypt(benchmark::State& state) {
  const std::vector<uint8_t> plain = Data(static_cast<size_t>(state.range(0)));
  // Leaves room for ciphertext longer than the plaintext, and is allocated before the loop so that
  // the timing excludes it.
  std::vector<uint8_t> out(plain.size() + 17);
  for (auto _ : state) {
    size_t len = 0;
    kx::CipherEncrypt(plain.data(), plain.size(), kKey, out.data(), &len);
    benchmark::DoNotOptimize(out.data());
  }
  // Counts plaintext bytes only, so whatever the cipher adds does not raise the rate.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_CipherDecrypt(benchmark::State& state) {
  const std::vector<uint8_t> plain = Data(static_cast<size_t>(state.range(0)));
  std::vector<uint8_t> cipher(plain.size() + 17);
  size_t len = 0;
  kx::CipherEncrypt(plain.data(), plain.size(), kKey, cipher.data(), &len);
  // Cuts the buffer to the length the encryption reported; otherwise the spare bytes at the end
  // would be decrypted too.
  cipher.resize(len);
  std::vector<uint8_t> out(plain.size());
  for (auto _ : state) {
    // Set again on each pass because the call gets a pointer to n and may change it.
    size_t n = out.size();
    if (!kx::CipherDecrypt(cipher.data(), cipher.size(), kKey, out.data(), &n)) state.SkipWithError("decrypt failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Md5(benchmark::State& state) {
  const std::vector<uint8_t> data = Data(static_cast<size_t>(state.range(0)));
  uint8_t digest[kx::kMd5Size];
  for (auto _ : state) {
    kx::Md5Digest(data.data(), data.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_OpenSslMd5(benchmark::State& state) {
  const std::vector<uint8_t> data = Data(static_cast<size_t>(state.range(0)));
  // EVP_MAX_MD_SIZE fits the largest digest OpenSSL produces; MD5 fills 16 bytes of it.
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  for (auto _ : state) {
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// At 16 MiB a fixed cost per call weighs a sixteenth of what it does at 1 MiB.
constexpr int64_t kMiB = 1 << 20;
BENCHMARK(BM_CipherEncrypt)->Arg(kMiB)->Arg(16 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CipherDecrypt)->Arg(kMiB)->Arg(16 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5)->Arg(kMiB)->Arg(16 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslMd5)->Arg(kMiB)->Arg(16 * kMiB)->Unit(benchmark::kMillisecond);

}  // namespace
