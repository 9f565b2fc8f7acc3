/*
 * Maps result codes to fixed phrases that follow a file's name. Verdicts go through the refusal
 * words and refusals for damage through the damage words, so each phrase is written once. The
 * views point to string literals and never expire.
 */
#include "cli/words.h"

namespace cli {

std::string_view damage_words(trdos::Damage damage) {
  switch (damage) {
    case trdos::Damage::SectorsOutside:
      return "has sectors outside the image";
    case trdos::Damage::HeaderCutShort:
      return "is shorter than a TR-DOS header";
    case trdos::Damage::None:
      break;
  }
  return {};
}

std::string_view refusal_words(tape::Refusal why, trdos::Damage damage) {
  switch (why) {
    case tape::Refusal::NotTrDos:
      return "is not TR-DOS archive file";
    case tape::Refusal::ShortSource:
      return "is shorter than its header says";
    case tape::Refusal::Damaged:
      // The one refusal that reads the damage argument; with None it yields an empty view.
      return damage_words(damage);
    case tape::Refusal::TapeItself:
      return "is the tape itself";
    case tape::Refusal::ForeignTape:
      break;
  }
  return {};
}

std::string_view verdict_words(trdos::SourceCheck::Verdict verdict, trdos::Damage damage) {
  using Verdict = trdos::SourceCheck::Verdict;
  switch (verdict) {
    case Verdict::Damaged:
      return refusal_words(tape::Refusal::Damaged, damage);
    // Worded as not TR-DOS, unlike Damage::HeaderCutShort, which speaks of a short header.
    case Verdict::HeaderCutShort:
    case Verdict::NotTrDos:
      return refusal_words(tape::Refusal::NotTrDos, damage);
    case Verdict::ShortPayload:
      return refusal_words(tape::Refusal::ShortSource, damage);
    case Verdict::Taken:
      break;
  }
  return {};
}

}  // namespace cli
