// SHA-256 (FIPS 180-4) over a span of bytes, by libnettle (which uses the
// CPU's SHA instructions where there are any): what the journal knows the
// bytes of a session by.
#pragma once

#include <nettle/sha2.h>

#include <array>
#include <cstdint>
#include <span>

namespace files {

using Sha256 = std::array<std::uint8_t, 32>;

// The digest of everything fed to it, in order.
class Sha256Hasher {
 public:
  Sha256Hasher();
  void update(std::span<const std::uint8_t> bytes);
  Sha256 finish();
  // The first out.size() bytes of the digest (at most 32); the hasher starts
  // again from nothing.
  void finish_into(std::span<std::uint8_t> out);

 private:
  sha256_ctx ctx_;
};

Sha256 sha256(std::span<const std::uint8_t> bytes);

}  // namespace files
