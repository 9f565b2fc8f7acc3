#include "cli/tzx_words.h"

#include <algorithm>
#include <array>

#include "files/printable.h"

namespace cli {

namespace {

// `count` text bytes at `at`, as far as the body holds them, quoted and safe.
std::string quoted(std::span<const std::uint8_t> body, std::size_t at, std::size_t count) {
  if (at > body.size()) return "\"\"";
  return "\"" + files::printable_name(body.subspan(at, std::min(count, body.size() - at))) + "\"";
}

std::string plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// The archive info's texts: a count, then each as an ID byte, a length and
// the text.
std::string archive_texts(std::span<const std::uint8_t> body) {
  static constexpr std::array<std::string_view, 9> kFields = {
      "title", "publisher", "author", "year", "language", "type", "price", "loader", "origin"};
  if (body.size() < 3) return {};
  std::string out;
  std::size_t at = 3;
  for (unsigned n = body[2]; n > 0 && at + 2 <= body.size(); --n) {
    const std::uint8_t field = body[at];
    const std::size_t length = body[at + 1];
    out += out.empty() ? ": " : ", ";
    out += field < kFields.size() ? kFields[field]
           : field == 0xFF        ? std::string_view("comment")
                                  : std::string_view("text");
    out += ' ';
    out += quoted(body, at + 2, length);
    at += 2 + length;
  }
  return out;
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

std::string describe_tzx_block(std::uint8_t id, std::span<const std::uint8_t> body,
                               std::uint64_t size) {
  const tape::TzxKind* kind = tape::tzx_kind(id);
  if (kind == nullptr || body.size() < kind->head) return "unknown block";
  std::string out(kind->name);
  // The count of the counted items, for the kinds that count them.
  const std::uint64_t count =
      kind->width == 0 ? 0 : tape::tzx_number(body, kind->length_at, kind->width);
  switch (id) {
    case 0x12:
      return out + ", " + plural(tape::tzx_number(body, 2, 2), "pulse", "pulses") + " of " +
             std::to_string(tape::tzx_number(body, 0, 2)) + " T-states";
    case 0x13:
      return out + ", " + plural(count, "pulse", "pulses");
    case 0x20: {
      const std::uint64_t ms = tape::tzx_number(body, 0, 2);
      return ms == 0 ? "stop the tape" : out + " " + std::to_string(ms) + " ms";
    }
    case 0x21:
      return out + " " + quoted(body, 1, count);
    case 0x23: {
      const auto jump = static_cast<std::int16_t>(tape::tzx_number(body, 0, 2));
      return out + " by " + (jump > 0 ? "+" : "") + std::to_string(jump) + " blocks";
    }
    case 0x24:
      return out + ", " + plural(tape::tzx_number(body, 0, 2), "repetition", "repetitions");
    case 0x26:
      return out + ", " + plural(count, "call", "calls");
    case 0x28:
      return out + ", " + plural(body.size() > 2 ? body[2] : 0, "choice", "choices");
    case 0x2B:
      return out + (body.size() > 4 && body[4] != 0 ? " high" : " low");
    case 0x30:
      return out + " " + quoted(body, 1, count);
    case 0x31:
      return out + " for " + std::to_string(body[0]) + " s " + quoted(body, 2, count);
    case 0x32:
      return out + archive_texts(body);
    case 0x33:
      return out + ", " + plural(count, "entry", "entries");
    case 0x35:
      return out + " " + quoted(body, 0, 16) + ", " + plural(count, "byte", "bytes");
    case 0x5A:
      return out + ", TZX " + std::to_string(body[7]) + "." + std::to_string(body[8]);
    case 0x22:
    case 0x25:
    case 0x27:
    case 0x2A:
    case 0x34:
      return out;
    default:
      // The kinds that hold recorded signal or foreign data: their size.
      return out + ", " + plural(size - kind->head, "byte", "bytes");
  }
}

}  // namespace cli
