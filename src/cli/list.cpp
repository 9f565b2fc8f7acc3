#include "cli/list.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "cli/digits.h"
#include "cli/line_buffer.h"
#include "cli/listed_tape.h"
#include "cli/messages.h"
#include "cli/tzx_words.h"
#include "files/printable.h"
#include "tape/formats.h"
#include "tape/layout.h"
#include "tape/session.h"
#include "tape/tzx_blocks.h"

namespace cli {

namespace {

// One column's text, padded with blanks: what goes into a column is built
// here and then copied whole, so that a line is a few fixed-size copies.
using Cell = std::array<char, 16>;

constexpr Cell cell(std::string_view text) {
  Cell c{};
  for (std::size_t i = 0; i < c.size(); ++i) c[i] = i < text.size() ? text[i] : ' ';
  return c;
}

constexpr Cell kBlank = cell("");

// The kind column of a header of this type; `other` holds the cell of a
// type with no name, and the cell comes back by reference.
const Cell& kind_cell(std::uint8_t type, Cell& other) {
  static constexpr Cell kKinds[] = {cell(kHeaderKinds[0]), cell(kHeaderKinds[1]),
                                    cell(kHeaderKinds[2]), cell(kHeaderKinds[3])};
  if (type < 4) return kKinds[type];
  static constexpr Cell kOther = cell("type ");
  other = kOther;
  std::to_chars(other.data() + 5, other.data() + other.size(), type);
  return other;
}

// A byte as two upper-case hex digits.
constexpr std::string_view kHex = "0123456789ABCDEF";
constexpr std::array<char, 2> hex(std::uint8_t byte) {
  return {kHex[byte >> 4], kHex[byte & 15]};
}

void number(std::string& to, std::uint64_t n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  to.append(digits, static_cast<std::size_t>(end - digits));
}

// The first `width` (at most 16) characters of a cell.
char* put_cell(char* to, const Cell& c, std::size_t width) {
  std::memcpy(to, c.data(), c.size());
  return to + width;
}

// `text` as it is.
char* put_text(char* to, std::string_view text) {
  std::memcpy(to, text.data(), text.size());
  return to + text.size();
}

// `n` right-aligned in `Width` (at most 16) columns; wider when it needs more.
// The digits go straight to their places, right to left.
template <std::size_t Width>
char* put_right(char* to, std::uint64_t n) {
  static constexpr std::uint64_t kLimit = [] {
    std::uint64_t p = 1;
    for (std::size_t i = 0; i < Width; ++i) p *= 10;
    return p;
  }();
  if (n >= kLimit) return std::to_chars(to, to + 24, n).ptr;
  std::memcpy(to, kBlank.data(), Width);
  if (n <= UINT32_MAX) {
    digits_before(to + Width, static_cast<std::uint32_t>(n));
  } else {
    digits_before(to + Width, n);
  }
  return to + Width;
}

// The entry number, counted up in its digits rather than worked out anew.
class Counter {
 public:
  Counter() {
    std::memset(digits_, ' ', sizeof digits_);
    next();
  }
  // Counted up once its digits are written out, so that they are not read
  // back right behind the store that changed them.
  void next() {
    std::size_t i = kDigits;
    while (i > kDigits - count_ && digits_[i - 1] == '9') digits_[--i] = '0';
    if (i == kDigits - count_) {
      digits_[i - 1] = '1';
      ++count_;
    } else {
      ++digits_[i - 1];
    }
  }
  // Right-aligned in 5 columns, wider when it needs more. Up to kCell
  // digits go as one copy of kCell characters: what it writes past them, the
  // rest of the line writes over (`to` has room for a line).
  char* put(char* to) const {
    if (count_ <= 5) {
      std::memcpy(to, digits_ + kDigits - 5, 5);
      return to + 5;
    }
    if (count_ <= kCell) {
      std::memcpy(to, digits_ + kDigits - count_, kCell);
    } else {
      std::memcpy(to, digits_ + kDigits - count_, count_);
    }
    return to + count_;
  }

 private:
  static constexpr std::size_t kDigits = 24, kCell = 16;
  // The digits end at kDigits; what follows is room for the copy above.
  char digits_[kDigits + kCell];
  std::size_t count_ = 0;  // the digits in use, at the end
};

// "data checksum wrong at 1234" behind what is already in `state`.
void fault(std::string& state, std::string_view which, const tape::TapeBlock& b) {
  if (!b.damaged()) return;
  if (!state.empty()) state += ", ";
  state += which;
  state += !b.length_ok && !b.checksum_ok ? " length and checksum wrong at "
           : !b.length_ok                 ? " length wrong at "
                                          : " checksum wrong at ";
  number(state, b.offset);
}

// The start column of a header, 13 characters: the autostart line or the
// start address. Written in place (a cell built and then copied would be
// read back before its bytes have all landed).
char* put_param(char* to, const tape::TapeHeaderBlock& header) {
  static constexpr Cell kNone = cell("no autostart");
  std::memcpy(to, kBlank.data(), kBlank.size());
  const unsigned p1 = header.STADR.get();
  switch (header.FTYPE) {
    case 0:
      // The ROM starts a program only from a line below 32768.
      if (p1 >= 32768) {
        std::memcpy(to, kNone.data(), kNone.size());
      } else {
        std::memcpy(to, "line ", 5);
        digits_at(to + 5, p1);
      }
      break;
    case 3:
      std::memcpy(to, "start ", 6);
      digits_at(to + 6, p1);
      break;
    default:
      break;
  }
  return to + 13;
}

// The lines of a walk, written as the blocks come.
class Lister {
 public:
  explicit Lister(std::ostream& out) : out_(out) {}

  void block(const tape::TapeBlock& b) {
    ++blocks_;
    if (!b.data) {
      if (pending_) entry(nullptr);
      other(b);
    } else if (pending_ && !b.is_header()) {
      entry(&b);
    } else {
      if (pending_) entry(nullptr);
      if (b.is_header()) {
        // Kept where it stands: the next block goes to the other slot.
        held_ = &b == &slots_[0] ? 0 : 1;
        pending_ = true;
      } else {
        headerless(b);
      }
    }
  }

  // Where the next block goes.
  tape::TapeBlock& slot() { return slots_[pending_ ? 1 - held_ : 0]; }

  void finish() {
    if (pending_) entry(nullptr);
    out_.flush();
  }

  std::size_t entries() const { return entries_; }
  std::size_t blocks() const { return blocks_; }
  std::size_t bad_blocks() const { return bad_blocks_; }

 private:
  // The pending header's line, with its data block or none.
  void entry(const tape::TapeBlock* data) {
    pending_ = false;
    state_.clear();
    const tape::TapeBlock& header = slots_[held_];
    if (header.damaged()) fault(state_, "header", header);
    bad_blocks_ += header.damaged();
    if (data != nullptr) {
      if (data->damaged()) fault(state_, "data", *data);
      bad_blocks_ += data->damaged();
    } else {
      if (!state_.empty()) state_ += ", ";
      state_ += "no data block";
    }
    const tape::TapeHeaderBlock h = header.header();
    Cell other;
    char* to = start_line(kind_cell(h.FTYPE, other));
    to = files::printable_name_to(h.FNAME, to);
    to = length_column(to, h.FLENGTH.get());
    end_line(put_param(to, h));
    if (tape::odd_header(h) != tape::OddHeader::None) note(odd_header_text(h));
  }

  [[gnu::noinline]] void headerless(const tape::TapeBlock& b) {
    state_.clear();
    if (b.damaged()) fault(state_, "data", b);
    bad_blocks_ += b.damaged();
    static constexpr Cell kHeaderless = cell("headerless data");
    static constexpr Cell kFlag = cell("flag 0x");
    Cell flag = kFlag;
    const auto digits = hex(b.flag);
    std::copy(digits.begin(), digits.end(), flag.begin() + 7);
    char* to = start_line(kHeaderless);
    to = put_cell(to, kBlank, 10);
    to = length_column(to, b.payload_size);
    end_line(put_cell(to, flag, 13));
  }

  // A line: number, kind, name (the caller's 10 columns), length, start or
  // line (the caller's 13), state.
  char* start_line(const Cell& kind) {
    ++entries_;
    // Everything but the state is of bounded width; a cell copy may write
    // 16 characters where it keeps fewer.
    char* to = out_.room(96 + state_.size());
    to = number_.put(to);
    number_.next();
    to = put_text(to, "  ");
    to = put_cell(to, kind, 16);
    *to++ = ' ';
    return to;
  }
  static char* length_column(char* to, std::uint64_t length) {
    *to++ = ' ';
    to = put_right<6>(to, length);
    return put_text(to, "  ");
  }
  // Behind the start column: the state.
  void end_line(char* to) {
    *to++ = ' ';
    to = state_.empty() ? put_text(to, "ok") : put_text(to, state_);
    *to++ = '\n';
    out_.done(to);
  }

  // A line of its own under the kind and name columns, about the entry
  // above it.
  void note(std::string_view what) {
    char* to = out_.room(7 + 9 + what.size() + 1 + 16);
    to = put_cell(to, kBlank, 7);
    to = put_text(to, "warning: ");
    to = put_text(to, what);
    *to++ = '\n';
    out_.done(to);
  }

  // A block that is no data block: its ID and what it is, under the kind
  // and name columns, written in place.
  void other(const tape::TapeBlock& b) {
    // What opens the line of each ID, the blanks before the kind column and
    // the kind, in one cell.
    static constexpr auto kOpenings = [] {
      std::array<std::array<char, 32>, 256> openings{};
      for (std::size_t id = 0; id < openings.size(); ++id) {
        const Cell kind = cell("TZX block 0x");
        std::array<char, 32>& o = openings[id];
        std::fill(o.begin(), o.end(), ' ');
        std::copy(kind.begin(), kind.end(), o.begin() + 7);
        const auto digits = hex(static_cast<std::uint8_t>(id));
        o[7 + 12] = digits[0];
        o[7 + 13] = digits[1];
      }
      return openings;
    }();
    constexpr std::size_t kOpening = 7 + 16 + 1;
    // Room for "; damaged at <offset>: " and the longest fault's words too.
    char* to = out_.room(32 + tzx_block_text_bound(b.body.size()) + 13 + 20 + 2 + 64 + 1);
    std::memcpy(to, kOpenings[b.id].data(), kOpenings[b.id].size());
    to = tzx_block_text_to(to + kOpening, b.id, b.body, b.size - 1);
    if (b.fault != tape::TzxFault::None) {
      ++bad_blocks_;
      to = put_text(to, "; damaged at ");
      char offset[24];
      const auto end = std::to_chars(offset, offset + sizeof offset, b.offset).ptr;
      to = put_text(to, {offset, static_cast<std::size_t>(end - offset)});
      to = put_text(to, ": ");
      to = put_text(to, tzx_fault_text(b.fault));
    }
    *to++ = '\n';
    out_.done(to);
  }

  LineBuffer out_;
  Counter number_;
  std::string state_;
  // Where the walk puts its blocks: a header waits in its slot for its data
  // block, which goes to the other, so that neither is copied.
  tape::TapeBlock slots_[2];
  std::size_t held_ = 0;  // the slot of the pending header
  bool pending_ = false;
  std::size_t entries_ = 0, blocks_ = 0, bad_blocks_ = 0;
};

std::string problem_text(const tape::ReadProblem& p) {
  std::string text;
  switch (p.kind) {
    case tape::ReadProblem::Kind::CutShort:
      text = "last block cut short at ";
      break;
    case tape::ReadProblem::Kind::StrayBytes:
      text = "stray bytes at ";
      break;
    case tape::ReadProblem::Kind::UnknownBlock: {
      const auto digits = hex(p.id);
      text = "a block of unknown kind 0x";
      text.append(digits.begin(), digits.end());
      text += " at ";
      number(text, p.offset);
      return text + ", read no further";
    }
    case tape::ReadProblem::Kind::BadSignature:
      text = "no tape signature at ";
      break;
  }
  number(text, p.offset);
  return text;
}

// One line on an add that is not over: its entries, listed as whole and
// right, may yet go.
void say_add_under_way(std::ostream& err, const std::string& shown, const tape::AddUnderWay& add) {
  using Kind = tape::AddUnderWay::Kind;
  switch (add.kind) {
    case Kind::None:
      return;
    case Kind::InProgress:
      err << "zxreel: " << shown << ": an add is in progress (another program holds the tape); "
          << "its " << add.bytes << " bytes from offset " << add.start
          << " on are not on disk for good yet\n";
      return;
    case Kind::Unfinished:
      err << "zxreel: " << shown << ": an add did not finish; the next add or clear undoes its "
          << add.bytes << " bytes from offset " << add.start << " on\n";
      return;
    case Kind::Changed:
      err << "zxreel: " << shown << ": an add did not finish, but the tape was changed since; "
          << "the next add or clear cuts nothing\n";
      return;
  }
}

}  // namespace

files::Result<ListVerdict> list(files::Sys& sys, const std::string& tape, std::ostream& out,
                                std::ostream& err, std::string_view heading) {
  const tape::Layout& layout = tape::layout_for(tape);
  const std::string shown = files::printable(tape);
  auto opened = open_listed_tape(sys, tape, err);
  if (!opened) return opened.error();
  if (!*opened) return ListVerdict::NotTape;
  files::File& file = (*opened)->file;
  const std::int64_t size = (*opened)->size;
  if (auto add = tape::add_under_way(sys, file, tape); !add) {
    return add.error();
  } else {
    say_add_under_way(err, shown, *add);
  }

  FileBytes bytes(file, size);
  tape::TapeWalker walker(layout, bytes);
  Lister lister(out);
  auto step = walker.next(lister.slot());
  if (!step) return step.error();
  if (lacks_signature(walker, tape, err)) return ListVerdict::NotTape;

  out << heading << "    #  kind             name       length  start         blocks\n";
  while (*step) {
    lister.block(lister.slot());
    walker.standing_blocks([&]() -> tape::TapeBlock& { return lister.slot(); },
                           [&](const tape::TapeBlock& b) {
                             lister.block(b);
                             return true;
                           });
    if (auto more = walker.next(lister.slot()); more) {
      if (!*more) break;
    } else {
      lister.finish();
      return more.error();
    }
  }
  lister.finish();
  if (auto closed = file.close(); !closed) return closed.error();

  const std::size_t entries = lister.entries(), blocks = lister.blocks();
  out << shown << ": " << layout.name << ", " << entries
      << (entries == 1 ? " entry, " : " entries, ") << blocks
      << (blocks == 1 ? " block, " : " blocks, ") << size << " bytes; ";
  std::string summary;
  if (lister.bad_blocks() > 0) {
    summary = std::to_string(lister.bad_blocks()) +
              (lister.bad_blocks() == 1 ? " block damaged" : " blocks damaged");
  }
  if (walker.problem()) {
    if (!summary.empty()) summary += ", ";
    summary += problem_text(*walker.problem());
  }
  out << (summary.empty() ? "every block whole and right" : summary) << '\n';
  return summary.empty() ? ListVerdict::Clean : ListVerdict::Damaged;
}

}  // namespace cli
