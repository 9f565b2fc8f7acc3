/*
 * Keeps one nettle SHA-256 context per hasher; both ways of finishing go through finish_into.
 */
#include "files/sha256.h"

#include <algorithm>

namespace files {

Sha256Hasher::Sha256Hasher() {
  sha256_init(&ctx_);
}

void Sha256Hasher::update(std::span<const std::uint8_t> bytes) {
  sha256_update(&ctx_, bytes.size(), bytes.data());
}

void Sha256Hasher::finish_into(std::span<std::uint8_t> out) {
  // An `out` of 40 bytes gets 32 and its last 8 stay untouched; a shorter one gets a prefix.
  sha256_digest(&ctx_, std::min<std::size_t>(out.size(), SHA256_DIGEST_SIZE), out.data());
}

Sha256 Sha256Hasher::finish() {
  Sha256 out{};
  finish_into(out);
  return out;
}

Sha256 sha256(std::span<const std::uint8_t> bytes) {
  Sha256Hasher hasher;
  hasher.update(bytes);
  return hasher.finish();
}

}  // namespace files
