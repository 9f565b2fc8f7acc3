#include "tape/layout.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tape {

namespace {

constexpr std::array<std::uint8_t, 10> kTzxSignature = {'Z', 'X', 'T',  'a', 'p',
                                                        'e', '!', 0x1A, 1,   20};
// The part of the signature every TZX file shares: the text, 0x1A and the
// major version. The minor version only says which block kinds may occur.
constexpr std::size_t kTzxFixed = 9;
// A standard speed data block, then the pause after it: 1000 ms.
constexpr std::array<std::uint8_t, 3> kTzxLead = {0x10, 0xE8, 0x03};

constexpr std::uint8_t kHeaderFlag = 0x00;
constexpr std::uint8_t kDataFlag = 0xFF;

bool opens_with_signature(const Layout& layout, std::span<const std::uint8_t> start) {
  const std::size_t fixed = std::min(layout.signature.size(), kTzxFixed);
  return start.size() >= layout.signature.size() &&
         std::equal(layout.signature.begin(), layout.signature.begin() + static_cast<long>(fixed),
                    start.begin());
}

std::uint16_t word_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

}  // namespace

const Layout kSpcLayout{"SPC", {}, {}, 0, false};
const Layout kTapLayout{"TAP", {}, {}, 2, true};
const Layout kTzxLayout{"TZX", kTzxSignature, kTzxLead, 2, true};

const Layout& layout_for(std::string_view TAPEFILENAME) {
  auto ends_with = [&](std::string_view suffix) {
    if (TAPEFILENAME.size() < suffix.size()) return false;
    const std::string_view tail = TAPEFILENAME.substr(TAPEFILENAME.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) == b;
    });
  };
  if (ends_with(".tap")) return kTapLayout;
  if (ends_with(".tzx")) return kTzxLayout;
  return kSpcLayout;
}

std::size_t Layout::encode_block_head(std::uint8_t flag, std::size_t payload_size,
                                      std::span<std::uint8_t> out) const {
  std::size_t at = 0;
  for (const std::uint8_t b : block_lead) out[at++] = b;
  const std::size_t length = payload_size + length_extra;
  out[at++] = static_cast<std::uint8_t>(length & 0xFF);
  out[at++] = static_cast<std::uint8_t>((length >> 8) & 0xFF);
  out[at++] = flag;
  return at;
}

std::size_t Layout::encode_head(const TAPEHEADER& record, bool first,
                                std::span<std::uint8_t> out) const {
  const auto bytes = to_bytes(record);
  std::size_t at = 0;
  if (first) {
    for (const std::uint8_t b : signature) out[at++] = b;
  }
  const std::uint8_t header_flag = record.M1[2];
  at += encode_block_head(header_flag, kTapeChecked, out.subspan(at));
  std::copy_n(bytes.begin() + kTapeCheckedFirst, kTapeChecked, out.begin() + static_cast<long>(at));
  at += kTapeChecked;
  out[at++] = block_checksum(header_flag, record.CB);
  at += encode_block_head(record.M2, record.FL.get(), out.subspan(at));
  return at;
}

void Layout::encode_entry(const TAPEHEADER& record, std::span<const std::uint8_t> payload,
                          bool first, std::vector<std::uint8_t>& out) const {
  const std::size_t head = head_size(first);
  out.resize(head + payload.size() + 1);
  encode_head(record, first, std::span<std::uint8_t>(out.data(), head));
  std::copy(payload.begin(), payload.end(), out.begin() + static_cast<long>(head));
  out.back() = block_checksum(record.M2, xor_checksum(payload));
}

bool Layout::takes(std::span<const std::uint8_t> start, std::uint64_t file_size) const {
  return file_size == 0 || signature.empty() || opens_with_signature(*this, start);
}

bool TapeReading::clean() const {
  return problems.empty() && std::all_of(blocks.begin(), blocks.end(), [](const ReadBlock& b) {
           return b.length_ok && b.checksum_ok;
         });
}

TapeReading read_tape(const Layout& layout, std::span<const std::uint8_t> bytes,
                      std::uint64_t base) {
  TapeReading reading;
  std::size_t at = 0;
  if (base == 0 && !layout.signature.empty() && !bytes.empty()) {
    if (!opens_with_signature(layout, bytes)) {
      reading.problems.push_back({ReadProblem::Kind::BadSignature, 0});
      return reading;
    }
    at = layout.signature.size();
  }

  // The length the block behind a header block must have, when the last
  // block was a header. (A plain flag and value: GCC 12 misreads an optional
  // here as maybe uninitialized.)
  bool after_header = false;
  std::size_t data_length = 0;
  const std::size_t lead = layout.block_lead.size();
  while (at < bytes.size()) {
    const std::uint64_t offset = base + at;
    const std::size_t left = bytes.size() - at;
    if (left < lead + 2) {
      reading.problems.push_back({ReadProblem::Kind::StrayBytes, offset});
      break;
    }
    if (lead > 0 && bytes[at] != layout.block_lead[0]) {
      reading.problems.push_back({ReadProblem::Kind::UnknownBlock, offset});
      break;
    }
    const std::size_t length = word_at(bytes, at + lead);
    // The bytes from the flag to the checksum, whatever the length word counts.
    const std::size_t body =
        length >= layout.length_extra ? length - layout.length_extra + 2 : length;
    if (left - lead - 2 < body) {
      reading.problems.push_back({ReadProblem::Kind::CutShort, offset});
      break;
    }
    const auto block_bytes = bytes.subspan(at + lead + 2, body);
    ReadBlock block;
    block.offset = offset;
    block.size = lead + 2 + body;
    at += block.size;
    if (body < 2) {
      // No room for a flag and a checksum.
      block.flag = body > 0 ? block_bytes[0] : 0;
      block.length_ok = false;
      block.checksum_ok = false;
      after_header = false;
      reading.blocks.push_back(block);
      continue;
    }
    block.flag = block_bytes[0];
    block.payload = block_bytes.subspan(1, body - 2);
    block.checksum_ok =
        layout.block_checksum(block.flag, xor_checksum(block.payload)) == block_bytes[body - 1];
    const bool is_header = block.flag == kHeaderFlag && block.payload.size() == kTapeChecked;
    if (is_header) {
      after_header = true;
      data_length = word_at(block.payload, 11);
    } else {
      if (after_header) block.length_ok = block.payload.size() == data_length;
      after_header = false;
    }
    reading.blocks.push_back(block);
  }
  return reading;
}

std::size_t whole_entries(const Layout& layout, std::span<const std::uint8_t> bytes,
                          std::uint64_t base) {
  const TapeReading reading = read_tape(layout, bytes, base);
  std::size_t whole = 0;
  const auto& blocks = reading.blocks;
  for (std::size_t i = 0; i + 1 < blocks.size(); i += 2) {
    const ReadBlock& head = blocks[i];
    const ReadBlock& data = blocks[i + 1];
    const bool ok = head.flag == kHeaderFlag && head.payload.size() == kTapeChecked &&
                    head.checksum_ok && head.length_ok && data.flag == kDataFlag &&
                    data.payload.size() == word_at(head.payload, 11) && data.checksum_ok;
    if (!ok) break;
    whole = static_cast<std::size_t>(data.offset + data.size - base);
  }
  return whole;
}

}  // namespace tape
