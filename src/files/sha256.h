// SHA-256 (FIPS 180-4) over a span of bytes: what the journal uses to know a
// tape by the bytes just before the point where a session began.
#pragma once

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

 private:
  void block(const std::uint8_t* p);
  std::array<std::uint32_t, 8> h_;
  std::array<std::uint8_t, 64> pending_{};
  std::size_t pending_size_ = 0;
  std::uint64_t total_ = 0;
};

Sha256 sha256(std::span<const std::uint8_t> bytes);

}  // namespace files
