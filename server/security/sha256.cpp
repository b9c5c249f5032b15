/*
 * Feeds bytes into an OpenSSL digest context and gives the SHA-256 as hex; FinishHex frees the
 * context, and a null one marks a digest already finished or moved from.
 */
#include "server/security/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "util/hex.h"

namespace kx::server {

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 unavailable");
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

Sha256::Sha256(Sha256&& other) noexcept : ctx_(other.ctx_) { other.ctx_ = nullptr; }

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  if (this != &other) {
    EVP_MD_CTX_free(ctx_);
    ctx_ = other.ctx_;
    other.ctx_ = nullptr;
  }
  return *this;
}

void Sha256::Update(const void* data, size_t n) {
  if (ctx_ && n > 0) EVP_DigestUpdate(ctx_, data, n);
}

std::string Sha256::FinishHex() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // A second call finds no context and gives an empty string.
  if (!ctx_ || EVP_DigestFinal_ex(ctx_, out, &n) != 1) return std::string();
  EVP_MD_CTX_free(ctx_);
  ctx_ = nullptr;
  return HexText(out, n);
}

}  // namespace kx::server
