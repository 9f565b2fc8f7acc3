// A boot program whose machine code reads the disk through TR-DOS, made into
// files that run from the tape (trace.h finds what it reads).
//
// The tape, in order:
//   1. a starter program (autostart line 10): LOAD ""CODE, RANDOMIZE USR to
//      make_room (so that the loader lies at 23867, as on the disk machine),
//      LOAD "";
//   2. the resident routines (resident.asm) as code, at `resident`;
//   3. the boot, each traced call of #3D13 patched to call read_next (or
//      serve, for a loader that calls more of TR-DOS than read sectors);
//   4. what the loader reads, one code file per read or load, in the order
//      it reads them, each with the calls inside it patched too.
// A read_next on the tape loads the next of them wherever the loader asks;
// serve does so for a load of a file too, and answers the other calls the
// trace served from a table of the catalogue entries the trace used, which
// the resident block carries behind its routines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "trdos/disk_image.h"
#include "trdos/source.h"
#include "trdos/trace.h"

namespace trdos {

struct McLoader {
  Trace trace;
  // The files in tape order, as above; empty when nothing is to change (the
  // trace read nothing, and the loader does not rely on the disk machine's
  // layout or calls what the tape cannot serve), or when no place was free
  // for the resident routines.
  std::vector<trdos::Source> tape;
  static constexpr std::size_t kPatchedBoot = 2;  // where in `tape` the boot lies
  std::uint16_t resident = 0;
  std::size_t patched = 0;  // calls patched (reads, loads and the other calls)
  // The bytes of the boot's sectors behind what TR-DOS loads of it that no
  // read on the tape takes: those no read takes, or all of them when the
  // boot stays as it is (`left_off_read`: some of them its code reads).
  std::size_t left_off_bytes = 0;
  bool left_off_read = false;
  bool no_room = false;  // the trace read, but no place was free for the routines
  // The boot's first line, as the autostart line of a boot that had none.
  std::optional<std::uint16_t> autostart_given;
};

// `file` is a BASIC program of `image` (from load_disk_image), `boot` its
// source (trdos::image_source), whose FILENAME names the files made.
McLoader convert_mc_loader(const trdos::DiskImage& image, const trdos::ImageFile& file,
                           const trdos::Source& boot);
// The same, with the image's `disk` (disk_of) and traced in `memory`.
McLoader convert_mc_loader(const trdos::DiskImage& image, const Disk& disk,
                           const trdos::ImageFile& file, const trdos::Source& boot,
                           TraceMemory& memory);

// A Hobeta file alone, not a file of a disk image: a BASIC program that
// add takes (check_source) is traced on a disk made of it alone, as TR-DOS
// writes it to an empty disk (its catalogue entry first in track 0, its
// sectors from track 1, sector 0, as many as its header says and the file
// holds). A read past them is a Problem (OutsideFile), and the boot then
// stays as it is (`tape` empty). nullopt for any other source.
std::optional<McLoader> convert_mc_loader(const trdos::Source& boot);

// Converts the boots of a run, or of an image, one after another: the disk
// of the image the last boot came from and the trace's memory are made at
// the first boot that needs them, and used again. The images outlive it.
// A lone Hobeta file's disk is made for its boot and never kept.
class McConverter {
 public:
  McLoader convert(const trdos::DiskImage& image, const trdos::ImageFile& file,
                   const trdos::Source& boot);
  std::optional<McLoader> convert(const trdos::Source& boot);

 private:
  const trdos::DiskImage* image_ = nullptr;
  std::optional<Disk> disk_;
  std::optional<TraceMemory> memory_;
};

// The resident routines as assembled: those a loader that only reads
// sectors gets (read_next and make_room, up to serve), and the offsets of
// the entries.
std::span<const std::uint8_t> resident_code();
std::size_t resident_read_next();
std::size_t resident_make_room();
std::size_t resident_serve();

}  // namespace trdos
