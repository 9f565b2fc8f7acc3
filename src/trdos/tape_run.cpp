#include "trdos/tape_run.h"

#include <algorithm>
#include <utility>

#include "trdos/tape_header.h"

namespace trdos {

namespace {

// The trace of one source: a BASIC program of a disk image on its image, a
// Hobeta file on a disk of its own (each alone, whatever else the run
// brings); nullopt for a source not traced.
std::optional<McLoader> trace_one(McConverter& converter, const Source& source, const InImage& in) {
  if (!in.image) return converter.convert(source);
  if (in.file->damage != Damage::None || !is_basic_type(in.file->type)) return std::nullopt;
  return converter.convert(*in.image, *in.file, source);
}

// A BASIC program is traced; where its machine code reads the disk, it
// goes on as the starter, the routines, the patched boot and what it reads
// (the patched boot takes its place in `gathered`).
void trace_boots(TapeRun& run, std::vector<Source>& gathered, std::span<const InImage> where) {
  McConverter converter;
  for (std::size_t i = 0; i < gathered.size(); ++i) {
    auto traced = trace_one(converter, gathered[i], where[i]);
    if (!traced) continue;
    const McLoader& loader = run.traced[i].emplace(std::move(*traced));
    run.left_off_bytes += loader.left_off_bytes;
    if (!run.made_anew(i)) continue;
    run.patched += loader.patched;
    gathered[i] = loader.tape[McLoader::kPatchedBoot];
  }
}

// A source whose BASIC calls of TR-DOS the plan rewrites.
bool rewritten(const TapeRun& run, std::size_t place) {
  const auto& change = run.plan.changes[place];
  return change && !change->loader.calls.empty();
}

// The tape needs a 128K machine where a loader that runs from it pages:
// one traced into a new form, or a BASIC loader rewritten. (A boot left
// as it is, such as a disk menu, does not run from the tape anyway.)
bool needs_128k(const TapeRun& run) {
  for (std::size_t i = 0; i < run.traced.size(); ++i) {
    const auto& loader = run.traced[i];
    const bool pages = loader && (loader->trace.pages_128k || loader->trace.paging_line);
    if (pages && (run.made_anew(i) || rewritten(run, i))) return true;
  }
  return false;
}

// The pieces in tape order. The rewritten BASIC loaders stay first; without
// one, LOAD "" takes a traced machine-code loader first.
std::vector<TapeRun::Piece> lay_pieces(const TapeRun& run) {
  std::vector<std::size_t> order = run.plan.order;
  const bool any_rewritten =
      std::any_of(order.begin(), order.end(), [&](std::size_t i) { return rewritten(run, i); });
  if (!any_rewritten) {
    std::stable_partition(order.begin(), order.end(),
                          [&](std::size_t i) { return run.made_anew(i); });
  }
  std::vector<TapeRun::Piece> pieces;
  for (const std::size_t i : order) {
    if (!run.made_anew(i)) {
      pieces.push_back({i, std::nullopt});
      continue;
    }
    // The boot, patched, goes on as the plan has it.
    for (std::size_t k = 0; k < run.traced[i]->tape.size(); ++k) {
      pieces.push_back({i, k == McLoader::kPatchedBoot ? std::nullopt : std::optional(k)});
    }
  }
  return pieces;
}

}  // namespace

TapeRun plan_tape_run(std::vector<Source>& gathered, std::span<const InImage> where) {
  TapeRun run;
  run.traced.resize(gathered.size());
  trace_boots(run, gathered, where);
  run.plan = plan_tape_loaders(gathered);
  run.pages_128k = needs_128k(run);
  run.pieces = lay_pieces(run);
  return run;
}

std::optional<Source> piece_source(const TapeRun& run, const TapeRun::Piece& piece,
                                   std::span<const Source> gathered) {
  if (piece.made) return run.traced[piece.source]->tape[*piece.made];
  if (const auto& change = run.plan.changes[piece.source]) {
    return rewrite_source(gathered[piece.source], change->loader, change->autostart);
  }
  return std::nullopt;
}

const std::string& piece_name(const TapeRun& run, const TapeRun::Piece& piece,
                              std::span<const Source> gathered) {
  return piece.made ? run.traced[piece.source]->tape[*piece.made].FILENAME
                    : gathered[piece.source].FILENAME;
}

}  // namespace trdos
