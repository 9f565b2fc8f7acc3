// What --tape-loaders puts on the tape for a run, and in which order: the
// machine-code loaders of disk images and Hobeta boots traced and patched
// (trdos/convert.h), then the BASIC loaders rewritten and ordered
// (trdos/loader_plan.h). add and convert both ask it; it says what it found
// as values, and the front ends word them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "trdos/convert.h"
#include "trdos/disk_image.h"
#include "trdos/loader_plan.h"
#include "trdos/source.h"

namespace trdos {

// Where a source of the run lies, when it is a file of a disk image.
struct InImage {
  const DiskImage* image = nullptr;  // nullptr: no image
  const ImageFile* file = nullptr;
};

struct TapeRun {
  LoaderPlan plan;
  // By place in the run: each BASIC program traced (a file of a disk image
  // on its image, a Hobeta file on a disk of its own), and what
  // convert_mc_loader made of it; nullopt for a source not traced.
  std::vector<std::optional<McLoader>> traced;
  // True where the traced loader goes on in its new form, with the files it
  // brings (its tape: the starter, the routines, the patched boot, the reads).
  bool made_anew(std::size_t place) const {
    return traced[place] && traced[place]->tape.size() > McLoader::kPatchedBoot;
  }
  // The tape, in order: a source of the run (`made` empty), or file `made`
  // of the source's traced loader.
  struct Piece {
    std::size_t source = 0;
    std::optional<std::size_t> made;
  };
  std::vector<Piece> pieces;
  // Over the traces of the run: calls patched, bytes of boots that nothing
  // reads, and whether a loader that runs from the tape (traced into a new
  // form, or a BASIC loader rewritten) pages 128K memory.
  std::size_t patched = 0;
  std::size_t left_off_bytes = 0;
  bool pages_128k = false;
};

// `gathered` are the run's sources in order (with FILENAME their paths);
// `where` says for each whether it is a file of an image. A boot in
// `gathered` whose traced loader is made anew is replaced by its patched
// form, and the plan is made of those.
TapeRun plan_tape_run(std::vector<Source>& gathered, std::span<const InImage> where);

// The source a piece puts on the tape, rewritten as the plan says; nullopt
// for a source of the run that goes on as it is (the caller has it).
std::optional<Source> piece_source(const TapeRun& run, const TapeRun::Piece& piece,
                                   std::span<const Source> gathered);

// The path a piece goes on the tape under (a rewrite keeps it).
const std::string& piece_name(const TapeRun& run, const TapeRun::Piece& piece,
                              std::span<const Source> gathered);

}  // namespace trdos
