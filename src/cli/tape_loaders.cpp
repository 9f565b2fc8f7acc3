/*
 * Turns a planned tape run into text for the two output streams. It goes through the traced
 * loaders first, then the plan's notes, then the pieces, so the tape order closes standard output,
 * while warnings gather in a separate list. Notes carry indexes into the sources, so the span must
 * be the one the plan was made from, in the same order.
 */
#include "cli/tape_loaders.h"

#include "cli/mc_loaders.h"
#include "cli/messages.h"
#include "files/printable.h"

namespace cli {

namespace {

using Note = trdos::LoaderPlan::Note;

// Cleaned after joining, so the type byte is made printable along with the name: name "fire" and
// type C give fire.C.
std::string shown(const trdos::Wanted& w) {
  return files::printable(w.name + "." + std::string(1, w.type));
}

// "<file>: line <n>", the opening of what is said of one call.
std::string at_line(std::span<const trdos::Source> sources, const Note& note) {
  return files::printable(sources[note.file].FILENAME) + ": line " + std::to_string(note.line);
}

std::string said(std::span<const trdos::Source> sources, const Note& note) {
  if (note.kind == Note::Kind::AutostartForFirst) {
    return files::printable(sources[note.file].FILENAME) + ": autostart line " +
           std::to_string(note.line) + " given, so that LOAD \"\" runs it";
  }
  if (note.kind == Note::Kind::AutostartForRun) {
    return files::printable(sources[note.file].FILENAME) + ": autostart line " +
           std::to_string(note.line) + " given, for RUN \"" + files::printable(note.loads.name) +
           "\" in " + files::printable(sources[note.by].FILENAME);
  }
  return at_line(sources, note) + ": " + files::printable(note.after);
}

std::string warning(std::span<const trdos::Source> sources, const Note& note) {
  switch (note.kind) {
    case Note::Kind::LeftAsIs:
      // The refusal is dereferenced unchecked, so a LeftAsIs note must carry one.
      return files::printable(sources[note.file].FILENAME) + ": left as it is: line " +
             std::to_string(note.line) + ": " + files::printable(call_refusal_text(*note.refusal));
    case Note::Kind::NotInRun:
      return at_line(sources, note) + " asks for " + shown(note.loads) +
             ", which this run does not add";
    case Note::Kind::LoadedTwice:
      return at_line(sources, note) + " asks for " + shown(note.loads) +
             " again: the tape holds it once, where it was first loaded";
    case Note::Kind::ArrayAsBytes:
    case Note::Kind::Rewritten:
    case Note::Kind::AutostartForRun:
    case Note::Kind::AutostartForFirst:
      // Only ArrayAsBytes fits the sentence below; the other three kinds are worded by said() and
      // belong in the plan's said list.
      break;
  }
  return at_line(sources, note) + " loads " + shown(note.loads) +
         " as an array, but it goes on the tape as bytes, which LOAD DATA does not take";
}

}  // namespace

PlanWords run_words(const trdos::TapeRun& run, std::span<const trdos::Source> gathered) {
  PlanWords words;
  for (std::size_t i = 0; i < run.traced.size(); ++i) {
    // An empty slot is a source with no traced loader; the index is shared with the sources.
    if (!run.traced[i]) continue;
    McWords traced = mc_words(gathered[i].FILENAME, *run.traced[i]);
    words.out += traced.out;
    words.err.insert(words.err.end(), traced.err.begin(), traced.err.end());
  }
  for (const Note& note : run.plan.said) words.out += said(gathered, note) + '\n';
  words.out += "tape order:";
  // The first name follows a blank and later ones a comma, giving "tape order: a, b"; with no
  // pieces the label stands alone.
  const char* gap = " ";
  for (const trdos::TapeRun::Piece& piece : run.pieces) {
    words.out += gap;
    files::append_printable(words.out, trdos::piece_name(run, piece, gathered));
    gap = ", ";
  }
  words.out += '\n';
  for (const Note& note : run.plan.warnings) words.err.push_back(warning(gathered, note));
  return words;
}

}  // namespace cli
