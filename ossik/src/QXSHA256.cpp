#include "QXSHA256.h"

#include <openssl/evp.h>

#include <new>

#include "qxcrypto.h"

namespace {

// The SHA-256 implementation of the default provider, fetched once: an
// implicit fetch on every start of a digest would look it up again each time.
const EVP_MD* sha256() {
  static const EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

EVP_MD_CTX* newContext() {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (!context) throw std::bad_alloc();
  return context;
}

}  // namespace

void QXSHA256::Free::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

QXSHA256::QXSHA256() : context_(newContext()) { reset(); }

void QXSHA256::reset() {
  if (EVP_DigestInit_ex(context_.get(), sha256(), nullptr) != 1) throw std::bad_alloc();
}

void QXSHA256::update(const void* data, std::size_t n) {
  EVP_DigestUpdate(context_.get(), data, n);
}

QXSHA256::Digest QXSHA256::digest() const {
  const std::unique_ptr<EVP_MD_CTX, Free> copy(newContext());
  if (EVP_MD_CTX_copy_ex(copy.get(), context_.get()) != 1) throw std::bad_alloc();
  Digest out;
  EVP_DigestFinal_ex(copy.get(), out.data(), nullptr);
  return out;
}

std::string QXSHA256::hex() const {
  const Digest bytes = digest();
  std::array<char, 2 * sizeof(Digest) + 1> text;
  qx_hex(bytes.data(), bytes.size(), text.data());
  return text.data();
}

QXSHA256::Digest QXSHA256::of(const void* data, std::size_t n) {
  QXSHA256 sha;
  sha.update(data, n);
  return sha.digest();
}
