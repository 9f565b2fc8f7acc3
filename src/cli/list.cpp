#include "cli/list.h"

#include <charconv>
#include <cstdio>
#include <span>
#include <string_view>
#include <vector>

#include "files/printable.h"
#include "tape/layout.h"

namespace cli {

namespace {

constexpr std::uint8_t kHeaderFlag = 0x00;
// Offsets in a header block's 17 payload bytes.
constexpr std::size_t kType = 0, kName = 1, kLength = 11, kParam1 = 13;

std::uint16_t word_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

bool is_header(const tape::ReadBlock& b) {
  return b.flag == kHeaderFlag && b.payload.size() == tape::kTapeChecked;
}

bool damaged(const tape::ReadBlock& b) {
  return !b.length_ok || !b.checksum_ok;
}

std::string kind_of(std::uint8_t type) {
  switch (type) {
    case 0:
      return "Program";
    case 1:
      return "Number array";
    case 2:
      return "Character array";
    case 3:
      return "Bytes";
    default:
      return "type " + std::to_string(type);
  }
}

// "data checksum wrong at 1234", or "" for a sound block.
std::string fault(std::string_view which, const tape::ReadBlock& b) {
  if (!damaged(b)) return {};
  const char* what = !b.length_ok && !b.checksum_ok ? " length and checksum wrong at "
                     : !b.length_ok                 ? " length wrong at "
                                                    : " checksum wrong at ";
  return std::string(which) + what + std::to_string(b.offset);
}

std::string join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + ", " + b;
}

void pad_right(std::string& to, std::string_view text, std::size_t width) {
  to.append(text);
  if (text.size() < width) to.append(width - text.size(), ' ');
}

void pad_left(std::string& to, unsigned long number, std::size_t width) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  const auto n = static_cast<std::size_t>(end - digits);
  if (n < width) to.append(width - n, ' ');
  to.append(digits, n);
}

// One line: number, kind, name, length, start or line, state.
void line(std::string& to, std::size_t number, std::string_view kind, std::string_view name,
          unsigned length, std::string_view param, std::string_view state) {
  pad_left(to, number, 5);
  to.append("  ");
  pad_right(to, kind, 16);
  to += ' ';
  pad_right(to, name, 10);
  to += ' ';
  pad_left(to, length, 6);
  to.append("  ");
  pad_right(to, param, 13);
  to += ' ';
  to.append(state);
  to += '\n';
}

std::string header_param(std::span<const std::uint8_t> header) {
  const unsigned p1 = word_at(header, kParam1);
  switch (header[kType]) {
    case 0:
      // The ROM starts a program only from a line below 32768.
      return p1 < 32768 ? "line " + std::to_string(p1) : "no autostart";
    case 3:
      return "start " + std::to_string(p1);
    default:
      return {};
  }
}

const char* problem_text(tape::ReadProblem::Kind kind) {
  switch (kind) {
    case tape::ReadProblem::Kind::CutShort:
      return "last block cut short at ";
    case tape::ReadProblem::Kind::StrayBytes:
      return "stray bytes at ";
    case tape::ReadProblem::Kind::UnknownBlock:
      return "a block that is not a standard speed data block at ";
    case tape::ReadProblem::Kind::BadSignature:
      break;
  }
  return "no tape signature at ";
}

}  // namespace

files::Result<ListVerdict> list(files::Sys& sys, const std::string& tape, std::ostream& out,
                                std::ostream& err) {
  const tape::Layout& layout = tape::layout_for(tape);
  // Read to the end in pieces rather than by the length a seek reports: a
  // folder or a device reports lengths that are none.
  std::vector<std::uint8_t> bytes;
  {
    auto opened = files::File::open_read(sys, tape);
    if (!opened) return opened.error();
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    for (;;) {
      const std::size_t have = bytes.size();
      bytes.resize(have + kPiece);
      auto got = opened->read_some(std::span<std::uint8_t>(bytes.data() + have, kPiece));
      if (!got) return got.error();
      bytes.resize(have + *got);
      if (*got < kPiece) break;
    }
    if (auto closed = opened->close(); !closed) return closed.error();
  }

  const tape::TapeReading reading = tape::read_tape(layout, bytes);
  const std::string shown = files::printable(tape);
  for (const auto& p : reading.problems) {
    if (p.kind == tape::ReadProblem::Kind::BadSignature) {
      err << "zxreel: " << shown << " is not a " << layout.name << " tape image\n";
      return ListVerdict::NotTape;
    }
  }

  out << "    #  kind             name       length  start         blocks\n";
  // Lines go out in pieces of about 64 KiB, not one by one.
  std::string text;
  constexpr std::size_t kPiece = 64 * 1024;
  std::size_t entries = 0, bad_blocks = 0;
  const auto& blocks = reading.blocks;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const tape::ReadBlock& b = blocks[i];
    ++entries;
    if (is_header(b)) {
      const bool has_data = i + 1 < blocks.size() && !is_header(blocks[i + 1]);
      std::string state = fault("header", b);
      bad_blocks += damaged(b);
      if (has_data) {
        const tape::ReadBlock& data = blocks[++i];
        state = join(state, fault("data", data));
        bad_blocks += damaged(data);
      } else {
        state = join(state, "no data block");
      }
      line(text, entries, kind_of(b.payload[kType]),
           files::printable_name(b.payload.subspan(kName, 10)), word_at(b.payload, kLength),
           header_param(b.payload), state.empty() ? "ok" : state);
    } else {
      char flag[16];
      std::snprintf(flag, sizeof flag, "flag 0x%02X", b.flag);
      const std::string state = fault("data", b);
      bad_blocks += damaged(b);
      line(text, entries, "headerless data", "", static_cast<unsigned>(b.payload.size()), flag,
           state.empty() ? "ok" : state);
    }
    if (text.size() >= kPiece) {
      out << text;
      text.clear();
    }
  }
  out << text;

  out << shown << ": " << layout.name << ", " << entries
      << (entries == 1 ? " entry, " : " entries, ") << blocks.size()
      << (blocks.size() == 1 ? " block, " : " blocks, ") << bytes.size() << " bytes; ";
  bool unread = false;
  std::string summary;
  if (bad_blocks > 0) {
    summary = std::to_string(bad_blocks) + (bad_blocks == 1 ? " block damaged" : " blocks damaged");
  }
  for (const auto& p : reading.problems) {
    summary = join(summary, problem_text(p.kind) + std::to_string(p.offset));
    unread = unread || p.kind == tape::ReadProblem::Kind::UnknownBlock;
  }
  if (unread) summary += ", read no further";
  out << (summary.empty() ? "every block whole and right" : summary) << '\n';
  if (unread) return ListVerdict::NotTape;
  return reading.clean() ? ListVerdict::Clean : ListVerdict::Damaged;
}

}  // namespace cli
