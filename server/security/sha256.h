// SHA-256 computed piece by piece; a digest can be copied midway and continued.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct evp_md_ctx_st;

namespace kx::server {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* data, size_t n);
  // 64 lower-case hex digits; the digest cannot be continued after it.
  std::string FinishHex();

 private:
  evp_md_ctx_st* ctx_ = nullptr;
};

}  // namespace kx::server
