// What --tape-loaders puts on the tape for a run, and in which order: the
// machine-code loaders of disk images traced and patched (trdos/convert.h),
// then the BASIC loaders rewritten and ordered (cli/tape_loaders.h). add
// and convert both ask it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/tape_loaders.h"
#include "trdos/convert.h"
#include "trdos/disk_image.h"
#include "trdos/source.h"

namespace cli {

// Where a source of the run lies, when it is a file of a disk image.
struct InImage {
  const trdos::DiskImage* image = nullptr;  // nullptr: no image
  const trdos::ImageFile* file = nullptr;
};

struct TapeRun {
  trdos::LoaderPlan plan;
  // By place in the run: a traced loader that changes, with the files it
  // brings (its tape: the starter, the routines, the patched boot, the reads).
  std::vector<std::optional<trdos::McLoader>> traced;
  // The tape, in order: a source of the run (made empty), or file `made` of
  // the source's traced loader.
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
  std::string out;               // lines, with their line ends
  std::vector<std::string> err;  // lines, without "zxreel: " and line end
};

// `gathered` are the run's sources in order (with FILENAME their paths);
// `where` says for each whether it is a file of an image. A traced loader's
// boot in `gathered` is replaced by its patched form.
TapeRun plan_tape_run(std::vector<trdos::Source>& gathered, std::span<const InImage> where);

// The source a piece puts on the tape, rewritten as the plan says; nullopt
// for a source of the run that goes on as it is (the caller has it).
std::optional<trdos::Source> piece_source(const TapeRun& run, const TapeRun::Piece& piece,
                                          std::span<const trdos::Source> gathered);

}  // namespace cli
