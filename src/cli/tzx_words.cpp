#include "cli/tzx_words.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "files/printable.h"

namespace cli {

namespace {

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

// Each kind's name, by block ID (made once, before the program starts).
const std::array<Word, 256> kNames = [] {
  std::array<Word, 256> names{};
  for (std::size_t id = 0; id < names.size(); ++id) {
    if (const tape::TzxKind* kind = tape::tzx_kind(static_cast<std::uint8_t>(id)))
      names[id] = word(kind->name);
  }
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

// What opens each text of an archive info, by its ID: the separator (": "
// before the first text, ", " before the others), the field's name, a blank
// and the opening quote, in one cell. The IDs 0 to 8 have names of their
// own, 0xFF is a comment and any other ID a text.
struct ArchiveFields {
  std::array<Word, 10> first, next;  // by slot()
  Word first_comment, next_comment;

  static constexpr std::size_t slot(std::uint8_t field) { return field < 9 ? field : 9; }
  const Word& opening(bool is_first, std::uint8_t field) const {
    if (field == 0xFF) return is_first ? first_comment : next_comment;
    return (is_first ? first : next)[slot(field)];
  }
};

constexpr ArchiveFields archive_fields() {
  constexpr std::string_view kFieldNames[] = {"title", "publisher", "author", "year",   "language",
                                              "type",  "price",     "loader", "origin", "text"};
  const auto opening = [](std::string_view separator, std::string_view name) {
    Word w;
    std::size_t n = 0;
    for (const char c : separator) w.cell[n++] = c;
    for (const char c : name) w.cell[n++] = c;
    w.cell[n++] = ' ';
    w.cell[n++] = '"';
    w.size = static_cast<std::uint8_t>(n);
    return w;
  };
  ArchiveFields f;
  for (std::size_t i = 0; i < f.first.size(); ++i) {
    f.first[i] = opening(": ", kFieldNames[i]);
    f.next[i] = opening(", ", kFieldNames[i]);
  }
  f.first_comment = opening(": ", "comment");
  f.next_comment = opening(", ", "comment");
  return f;
}

// The archive info's texts: a count, then each as an ID byte, a length and
// the text.
char* put_archive_texts(char* to, std::span<const std::uint8_t> body) {
  static constexpr ArchiveFields kFields = archive_fields();
  if (body.size() < 3) return to;
  std::size_t at = 3;
  for (unsigned n = body[2]; n > 0 && at + 2 <= body.size(); --n) {
    const std::size_t length = body[at + 1];
    to = put(to, kFields.opening(at == 3, body[at]));
    // The text as far as the body holds it (all of it, in a block that
    // stands whole), safe, and its closing quote.
    const std::size_t from = at + 2;
    to = files::printable_name_to(body.subspan(from, std::min(length, body.size() - from)), to);
    *to++ = '"';
    at += 2 + length;
  }
  return to;
}

}  // namespace

std::string_view tzx_fault_text(tape::TzxFault fault) {
  switch (fault) {
    case tape::TzxFault::None:
      return {};
    case tape::TzxFault::Cramped:
      return "its length leaves no room for its own fields";
    case tape::TzxFault::ArchiveTexts:
      return "its count promises more texts than it holds";
    case tape::TzxFault::SelectChoices:
      return "its count promises more choices than it holds";
    case tape::TzxFault::GeneralizedTables:
      return "its symbol tables or data run past the block";
    case tape::TzxFault::GroupInGroup:
      return "a group start inside a group";
    case tape::TzxFault::GroupEndAlone:
      return "a group end with no group open";
    case tape::TzxFault::LoopOfNone:
      return "a loop of no repetitions";
    case tape::TzxFault::LoopInLoop:
      return "a loop start inside a loop";
    case tape::TzxFault::LoopEndAlone:
      return "a loop end with no loop open";
  }
  return {};
}

namespace {

// tzx_block_text_to of every kind but the common texts.
[[gnu::noinline]] char* block_text_to(char* out, std::uint8_t id,
                                      std::span<const std::uint8_t> body, std::uint64_t size) {
  const tape::TzxKind* kind = tape::tzx_kind(id);
  if (kind == nullptr || body.size() < kind->head) return put(out, "unknown block");
  // The count of the counted items, for the kinds that count them.
  const auto count = [&] { return tape::tzx_number(body, kind->length_at, kind->width); };
  if (id == 0x20 && tape::tzx_number(body, 0, 2) == 0) return put(out, "stop the tape");
  out = put(out, kNames[id]);
  switch (id) {
    case 0x12:
      out = put_plural(put(out, ", "), tape::tzx_number(body, 2, 2), "pulse", "pulses");
      out = put_number(put(out, " of "), tape::tzx_number(body, 0, 2));
      return put(out, " T-states");
    case 0x13:
      return put_plural(put(out, ", "), count(), "pulse", "pulses");
    case 0x20:
      return put(put_number(put(out, " "), tape::tzx_number(body, 0, 2)), " ms");
    case 0x21:
    case 0x30:
      // The count is the body's first byte (held: the fixed part is).
      return put_quoted(put(out, " "), body, 1, body[0]);
    case 0x23: {
      const auto jump = static_cast<std::int16_t>(tape::tzx_number(body, 0, 2));
      out = put(out, jump > 0 ? " by +" : jump < 0 ? " by -" : " by ");
      out = put_number(out, static_cast<std::uint64_t>(jump < 0 ? -jump : jump));
      return put(out, " blocks");
    }
    case 0x24:
      return put_plural(put(out, ", "), tape::tzx_number(body, 0, 2), "repetition", "repetitions");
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

}  // namespace

char* tzx_block_text_to(char* out, std::uint8_t id, std::span<const std::uint8_t> body,
                        std::uint64_t size) {
  // The text description and the archive info, the kinds most tapes hold
  // many of, before the others: short, with nothing kept across a call.
  if (id == 0x30 && !body.empty())
    return put_quoted(put(put(out, kNames[id]), " "), body, 1, body[0]);
  if (id == 0x32 && body.size() >= 2) return put_archive_texts(put(out, kNames[id]), body);
  return block_text_to(out, id, body, size);
}

std::string describe_tzx_block(std::uint8_t id, std::span<const std::uint8_t> body,
                               std::uint64_t size) {
  std::string out(tzx_block_text_bound(body.size()), '\0');
  out.resize(static_cast<std::size_t>(tzx_block_text_to(out.data(), id, body, size) - out.data()));
  return out;
}

}  // namespace cli
