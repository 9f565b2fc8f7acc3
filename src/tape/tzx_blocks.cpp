#include "tape/tzx_blocks.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "files/printable.h"

namespace tape {

namespace {

constexpr std::array<TzxKind, 29> kKinds = {{
    {0x10, "standard speed data", 4, 2, 2, 1, true},
    {0x11, "turbo speed data", 18, 15, 3, 1, true},
    {0x12, "pure tone", 4, 0, 0, 0, false},
    {0x13, "pulse sequence", 1, 0, 1, 2, false},
    {0x14, "pure data", 10, 7, 3, 1, true},
    {0x15, "direct recording", 8, 5, 3, 1, false},
    {0x16, "C64 ROM type data (deprecated)", 4, 0, 4, 1, false},
    {0x17, "C64 turbo tape data (deprecated)", 4, 0, 4, 1, false},
    {0x18, "CSW recording", 4, 0, 4, 1, false},
    {0x19, "generalized data", 4, 0, 4, 1, false},
    {0x20, "pause", 2, 0, 0, 0, false},
    {0x21, "group start", 1, 0, 1, 1, false},
    {0x22, "group end", 0, 0, 0, 0, false},
    {0x23, "jump", 2, 0, 0, 0, false},
    {0x24, "loop start", 2, 0, 0, 0, false},
    {0x25, "loop end", 0, 0, 0, 0, false},
    {0x26, "call sequence", 2, 0, 2, 2, false},
    {0x27, "return from sequence", 0, 0, 0, 0, false},
    {0x28, "select block", 2, 0, 2, 1, false},
    {0x2A, "stop the tape if in 48K mode", 4, 0, 4, 1, false},
    {0x2B, "set signal level", 4, 0, 4, 1, false},
    {0x30, "text description", 1, 0, 1, 1, false},
    {0x31, "message", 2, 1, 1, 1, false},
    {0x32, "archive info", 2, 0, 2, 1, false},
    {0x33, "hardware type", 1, 0, 1, 3, false},
    {0x34, "emulation info (deprecated)", 8, 0, 0, 0, false},
    {0x35, "custom info", 20, 16, 4, 1, false},
    {0x40, "snapshot (deprecated)", 4, 1, 3, 1, false},
    {0x5A, "glue", 9, 0, 0, 0, false},
}};

std::uint64_t number_at(std::span<const std::uint8_t> b, std::size_t at, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = width; i > 0; --i) v = v << 8 | b[at + i - 1];
  return v;
}

// Everything here writes to a buffer the caller has made large enough
// (tzx_block_text_bound), returning where it ends: a listing of many blocks
// builds each line in place, with no text of its own for a part.

char* put(char* to, std::string_view text) {
  std::memcpy(to, text.data(), text.size());
  return to + text.size();
}

// A word that comes often, in a cell of fixed size: copied whole (a few
// moves, where a copy of the word's own size is a call) and the text goes on
// where the word ends. What the copy writes past that end is written over
// next, or lies in the room to spare that tzx_block_text_bound leaves.
struct Word {
  std::array<char, kTzxWordCell> cell{};
  std::uint8_t size = 0;
};

constexpr Word word(std::string_view text) {
  Word w;
  for (std::size_t i = 0; i < text.size(); ++i) w.cell[i] = text[i];
  w.size = static_cast<std::uint8_t>(text.size());
  return w;
}

char* put(char* to, const Word& w) {
  std::memcpy(to, w.cell.data(), w.cell.size());
  return to + w.size;
}

// Each kind's name, in the order of kKinds.
constexpr auto kNames = [] {
  std::array<Word, kKinds.size()> names{};
  for (std::size_t i = 0; i < kKinds.size(); ++i) names[i] = word(kKinds[i].name);
  return names;
}();

char* put_number(char* to, std::uint64_t n) {
  return std::to_chars(to, to + 20, n).ptr;
}

// `count` text bytes at `at`, as far as the body holds them, quoted and safe.
// (In line: it is called for every text, and most texts are a few bytes.)
[[gnu::always_inline]] inline char* put_quoted(char* to, std::span<const std::uint8_t> body,
                                               std::size_t at, std::size_t count) {
  const auto text =
      at > body.size() ? body.last(0) : body.subspan(at, std::min(count, body.size() - at));
  *to++ = '"';
  to = files::printable_name_to(text, to);
  *to++ = '"';
  return to;
}

char* put_plural(char* to, std::uint64_t n, std::string_view one, std::string_view many) {
  to = put_number(to, n);
  *to++ = ' ';
  return put(to, n == 1 ? one : many);
}

// The archive info's texts: a count, then each as an ID byte, a length and
// the text.
char* put_archive_texts(char* to, std::span<const std::uint8_t> body) {
  static constexpr std::array<Word, 9> kFields = {word("title"), word("publisher"), word("author"),
                                                  word("year"),  word("language"),  word("type"),
                                                  word("price"), word("loader"),    word("origin")};
  static constexpr Word kComment = word("comment"), kText = word("text");
  if (body.size() < 3) return to;
  std::size_t at = 3;
  for (unsigned n = body[2]; n > 0 && at + 2 <= body.size(); --n) {
    const std::uint8_t field = body[at];
    const std::size_t length = body[at + 1];
    to = put(to, at == 3 ? ": " : ", ");
    to = put(to, field < kFields.size() ? kFields[field] : field == 0xFF ? kComment : kText);
    *to++ = ' ';
    to = put_quoted(to, body, at + 2, length);
    at += 2 + length;
  }
  return to;
}

// Whether `count` items, each a `head`-byte part whose last byte is the
// length of a text behind it, fit between `at` and `end` of `body`.
bool texts_fit(std::span<const std::uint8_t> body, std::uint64_t at, std::uint64_t end,
               unsigned count, std::size_t head) {
  for (; count > 0; --count) {
    if (at + head > end) return false;
    at += head + body[static_cast<std::size_t>(at + head - 1)];
  }
  return at <= end;
}

// The bytes a generalized data block's tables and data stream take behind
// its 14 bytes of counts (the part from offset 4 of its body on).
std::uint64_t generalized_needs(std::span<const std::uint8_t> body) {
  const std::uint64_t totp = number_at(body, 6, 4);
  const unsigned npp = body[10];
  const unsigned asp = body[11] == 0 ? 256 : body[11];
  const std::uint64_t totd = number_at(body, 12, 4);
  const unsigned npd = body[16];
  const unsigned asd = body[17] == 0 ? 256 : body[17];
  std::uint64_t need = 0;
  if (totp > 0) need += std::uint64_t{asp} * (1 + 2 * npp) + 3 * totp;
  if (totd > 0) {
    unsigned bits = 0;  // per symbol: the bits that tell asd symbols apart
    while ((1u << bits) < asd) ++bits;
    need += std::uint64_t{asd} * (1 + 2 * npd) + (bits * totd + 7) / 8;
  }
  return need;
}

}  // namespace

std::string_view tzx_fault_text(TzxFault fault) {
  switch (fault) {
    case TzxFault::None:
      return {};
    case TzxFault::Cramped:
      return "its length leaves no room for its own fields";
    case TzxFault::ArchiveTexts:
      return "its count promises more texts than it holds";
    case TzxFault::SelectChoices:
      return "its count promises more choices than it holds";
    case TzxFault::GeneralizedTables:
      return "its symbol tables or data run past the block";
    case TzxFault::GroupInGroup:
      return "a group start inside a group";
    case TzxFault::GroupEndAlone:
      return "a group end with no group open";
    case TzxFault::LoopOfNone:
      return "a loop of no repetitions";
    case TzxFault::LoopInLoop:
      return "a loop start inside a loop";
    case TzxFault::LoopEndAlone:
      return "a loop end with no loop open";
  }
  return {};
}

TzxFault tzx_block_fault(std::uint8_t id, std::span<const std::uint8_t> body, std::uint64_t size) {
  const TzxKind* kind = tzx_kind(id);
  if (kind == nullptr || body.size() < kind->head) return TzxFault::None;
  // The length the block gives itself, behind its length field.
  const std::uint64_t length = size - kind->head;
  switch (id) {
    case 0x18:
      return length < 10 ? TzxFault::Cramped : TzxFault::None;
    case 0x19:
      if (length < 14) return TzxFault::Cramped;
      if (body.size() < 18) return TzxFault::None;  // not held: nothing to weigh
      return generalized_needs(body) > length - 14 ? TzxFault::GeneralizedTables : TzxFault::None;
    case 0x24:
      return number_at(body, 0, 2) == 0 ? TzxFault::LoopOfNone : TzxFault::None;
    case 0x28:
      if (length < 1) return TzxFault::Cramped;
      return texts_fit(body, 3, std::min<std::uint64_t>(size, body.size()), body[2], 3)
                 ? TzxFault::None
                 : TzxFault::SelectChoices;
    case 0x2B:
      return length < 1 ? TzxFault::Cramped : TzxFault::None;
    case 0x32:
      if (length < 1) return TzxFault::Cramped;
      return texts_fit(body, 3, std::min<std::uint64_t>(size, body.size()), body[2], 2)
                 ? TzxFault::None
                 : TzxFault::ArchiveTexts;
    default:
      return TzxFault::None;
  }
}

TzxFault TzxNesting::pass(std::uint8_t id) {
  const auto open = [](bool& flag, TzxFault already) {
    const bool was = flag;
    flag = true;
    return was ? already : TzxFault::None;
  };
  const auto close = [](bool& flag, TzxFault alone) {
    const bool was = flag;
    flag = false;
    return was ? TzxFault::None : alone;
  };
  switch (id) {
    case 0x21:
      return open(in_group, TzxFault::GroupInGroup);
    case 0x22:
      return close(in_group, TzxFault::GroupEndAlone);
    case 0x24:
      return open(in_loop, TzxFault::LoopInLoop);
    case 0x25:
      return close(in_loop, TzxFault::LoopEndAlone);
    default:
      return TzxFault::None;
  }
}

constexpr std::array<const TzxKind*, 256> kTzxKindById = [] {
  std::array<const TzxKind*, 256> by_id{};
  for (const TzxKind& k : kKinds) by_id[k.id] = &k;
  return by_id;
}();

char* tzx_block_text_to(char* out, std::uint8_t id, std::span<const std::uint8_t> body,
                        std::uint64_t size) {
  const TzxKind* kind = tzx_kind(id);
  if (kind == nullptr || body.size() < kind->head) return put(out, "unknown block");
  // The count of the counted items, for the kinds that count them.
  const auto count = [&] { return number_at(body, kind->length_at, kind->width); };
  if (id == 0x20 && number_at(body, 0, 2) == 0) return put(out, "stop the tape");
  out = put(out, kNames[static_cast<std::size_t>(kind - kKinds.data())]);
  switch (id) {
    case 0x12:
      out = put_plural(put(out, ", "), number_at(body, 2, 2), "pulse", "pulses");
      out = put_number(put(out, " of "), number_at(body, 0, 2));
      return put(out, " T-states");
    case 0x13:
      return put_plural(put(out, ", "), count(), "pulse", "pulses");
    case 0x20:
      return put(put_number(put(out, " "), number_at(body, 0, 2)), " ms");
    case 0x21:
    case 0x30:
      return put_quoted(put(out, " "), body, 1, count());
    case 0x23: {
      const auto jump = static_cast<std::int16_t>(number_at(body, 0, 2));
      out = put(out, jump > 0 ? " by +" : jump < 0 ? " by -" : " by ");
      out = put_number(out, static_cast<std::uint64_t>(jump < 0 ? -jump : jump));
      return put(out, " blocks");
    }
    case 0x24:
      return put_plural(put(out, ", "), number_at(body, 0, 2), "repetition", "repetitions");
    case 0x26:
      return put_plural(put(out, ", "), count(), "call", "calls");
    case 0x28:
      return put_plural(put(out, ", "), body.size() > 2 ? body[2] : 0, "choice", "choices");
    case 0x2B:
      return put(out, body.size() > 4 && body[4] != 0 ? " high" : " low");
    case 0x31:
      out = put_number(put(out, " for "), body[0]);
      return put_quoted(put(out, " s "), body, 2, count());
    case 0x32:
      return put_archive_texts(out, body);
    case 0x33:
      return put_plural(put(out, ", "), count(), "entry", "entries");
    case 0x35:
      out = put_quoted(put(out, " "), body, 0, 16);
      return put_plural(put(out, ", "), count(), "byte", "bytes");
    case 0x5A:
      out = put_number(put(out, ", TZX "), body[7]);
      return put_number(put(out, "."), body[8]);
    case 0x22:
    case 0x25:
    case 0x27:
    case 0x2A:
    case 0x34:
      return out;
    default:
      // The kinds that hold recorded signal or foreign data: their size.
      return put_plural(put(out, ", "), size - kind->head, "byte", "bytes");
  }
}

std::string describe_tzx_block(std::uint8_t id, std::span<const std::uint8_t> body,
                               std::uint64_t size) {
  std::string out(tzx_block_text_bound(body.size()), '\0');
  out.resize(static_cast<std::size_t>(tzx_block_text_to(out.data(), id, body, size) - out.data()));
  return out;
}

}  // namespace tape
