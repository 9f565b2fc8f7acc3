#include "cli/tape_run.h"

#include <algorithm>

#include "cli/mc_loaders.h"
#include "files/printable.h"
#include "trdos/beta.h"
#include "trdos/loaders.h"
#include "trdos/tape_header.h"

namespace cli {

namespace {

// A boot program of a disk image whose machine code reads the disk is
// traced; where it read, it goes on as the starter, the routines, the
// patched boot and what it reads (the patched boot takes its place in
// `gathered`). By place: whether its BASIC or code pages 128K.
std::vector<bool> trace_boots(TapeRun& run, std::vector<trdos::Source>& gathered,
                              std::span<const InImage> where) {
  std::vector<bool> pages(gathered.size(), false);
  for (std::size_t i = 0; i < gathered.size(); ++i) {
    const InImage& in = where[i];
    if (!in.image || in.file->damage != trdos::Damage::None || !trdos::is_basic_type(in.file->type))
      continue;
    trdos::McLoader loader = trdos::convert_mc_loader(*in.image, *in.file, gathered[i]);
    McWords words = mc_words(gathered[i].FILENAME, loader);
    run.out += words.out;
    run.err.insert(run.err.end(), words.err.begin(), words.err.end());
    run.left_off_bytes += loader.left_off_bytes;
    pages[i] = loader.trace.pages_128k.has_value() || loader.trace.paging_line.has_value();
    if (loader.tape.size() < 3) continue;
    run.patched += loader.patched;
    gathered[i] = loader.tape[2];
    run.traced[i] = std::move(loader);
  }
  return pages;
}

// The tape needs a 128K machine where a loader that runs from it pages:
// one traced into a new form, or a BASIC loader rewritten. (A boot left
// as it is, such as a disk menu, does not run from the tape anyway.)
bool needs_128k(const TapeRun& run, const std::vector<bool>& pages) {
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const auto& change = run.plan.changes[i];
    if (pages[i] && (run.traced[i] || (change && !change->loader.calls.empty()))) return true;
  }
  return false;
}

// The pieces in tape order. The rewritten BASIC loaders stay first; without
// one, LOAD "" takes a traced machine-code loader first.
std::vector<TapeRun::Piece> lay_pieces(const TapeRun& run) {
  std::vector<std::size_t> order = run.plan.order;
  const bool rewritten = std::any_of(run.plan.changes.begin(), run.plan.changes.end(),
                                     [](const auto& c) { return c && !c->loader.calls.empty(); });
  if (!rewritten) {
    std::stable_partition(order.begin(), order.end(),
                          [&](std::size_t i) { return run.traced[i].has_value(); });
  }
  std::vector<TapeRun::Piece> pieces;
  for (const std::size_t i : order) {
    if (!run.traced[i]) {
      pieces.push_back({i, std::nullopt});
      continue;
    }
    const std::size_t n = run.traced[i]->tape.size();
    pieces.push_back({i, 0});
    pieces.push_back({i, 1});
    pieces.push_back({i, std::nullopt});  // the boot, patched, as the plan has it
    for (std::size_t k = 3; k < n; ++k) pieces.push_back({i, k});
  }
  return pieces;
}

// The plan's lines `plan_out`, with its "tape order:" line as the run makes it.
std::string order_lines(const TapeRun& run, std::span<const trdos::Source> gathered,
                        std::string plan_out) {
  std::string said = std::move(plan_out);
  if (const auto last = said.rfind("tape order:"); last != std::string::npos) said.erase(last);
  said += "tape order:";
  const char* gap = " ";
  for (const TapeRun::Piece& p : run.pieces) {
    said += gap;
    files::append_printable(
        said, p.made ? run.traced[p.source]->tape[*p.made].FILENAME : gathered[p.source].FILENAME);
    gap = ", ";
  }
  return said + '\n';
}

}  // namespace

TapeRun plan_tape_run(std::vector<trdos::Source>& gathered, std::span<const InImage> where) {
  TapeRun run;
  run.traced.resize(gathered.size());
  const std::vector<bool> pages = trace_boots(run, gathered, where);
  run.plan = trdos::plan_tape_loaders(gathered);
  PlanWords words = plan_words(run.plan, gathered);
  if (needs_128k(run, pages)) run.pages_128k = true;
  run.err.insert(run.err.end(), words.err.begin(), words.err.end());
  run.pieces = lay_pieces(run);
  run.out += order_lines(run, gathered, std::move(words.out));
  return run;
}

std::optional<trdos::Source> piece_source(const TapeRun& run, const TapeRun::Piece& piece,
                                          std::span<const trdos::Source> gathered) {
  if (piece.made) return run.traced[piece.source]->tape[*piece.made];
  if (const auto& change = run.plan.changes[piece.source]) {
    return trdos::rewrite_source(gathered[piece.source], change->loader, change->autostart);
  }
  return std::nullopt;
}

}  // namespace cli
