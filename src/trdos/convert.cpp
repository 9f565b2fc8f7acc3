#include "trdos/convert.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "tape/formats.h"
#include "trdos/basic.h"
#include "trdos/resident_code.h"
#include "trdos/tape_header.h"

namespace trdos {

namespace {

constexpr std::size_t kSector = 256;

// A Hobeta source of `data` with the header of `file`.
Source source_of(std::string FILENAME, ImageFile file, std::vector<std::uint8_t> data) {
  file.sectors =
      static_cast<std::uint8_t>(std::min<std::size_t>(255, (data.size() + kSector - 1) / kSector));
  data.resize(std::size_t{file.sectors} * kSector, 0);
  const auto header = hobeta_header(file);
  Source s;
  s.FILENAME = std::move(FILENAME);
  s.bytes.assign(header.begin(), header.end());
  s.bytes.insert(s.bytes.end(), data.begin(), data.end());
  return s;
}

// A catalogue entry of `name` (blank-padded) and type letter `type`.
ImageFile named(const std::string& name, char type) {
  ImageFile f;
  f.name.fill(' ');
  std::copy_n(name.begin(), std::min(name.size(), f.name.size()), f.name.begin());
  f.type = static_cast<std::uint8_t>(type);
  return f;
}

// A BASIC line: number (high byte first), length, text, 0x0D.
void line(std::vector<std::uint8_t>& program, std::uint16_t number,
          const std::vector<std::uint8_t>& text) {
  program.push_back(static_cast<std::uint8_t>(number >> 8));
  program.push_back(static_cast<std::uint8_t>(number));
  const auto length = static_cast<std::uint16_t>(text.size() + 1);
  files::push_le16(program, length);
  for (const std::uint8_t c : text) program.push_back(c);
  program.push_back(basic::kLineEnd);
}

void number(std::vector<std::uint8_t>& text, unsigned value) {
  for (const char c : std::to_string(value)) text.push_back(static_cast<std::uint8_t>(c));
  text.push_back(basic::kNumberMark);
  const auto form = basic::number_form(value);
  text.insert(text.end(), form.begin(), form.end());
}

// The starter's one line, which is its autostart line too.
constexpr std::uint16_t kStarterLine = 10;

// 10 LOAD ""CODE : RANDOMIZE USR make_room: LOAD ""
std::vector<std::uint8_t> starter(std::uint16_t make_room) {
  namespace b = basic;
  std::vector<std::uint8_t> text = {b::kLoad, '"', '"', b::kCode, ':', b::kRandomize, b::kUsr};
  number(text, make_room);
  text.insert(text.end(), {':', b::kLoad, '"', '"'});
  std::vector<std::uint8_t> program;
  line(program, kStarterLine, text);
  return program;
}

// A place for the resident routines that nothing the loader does touches
// until its last call is done: the printer buffer, where they fit in its
// 256 bytes, unless 128K BASIC keeps its own there; else the highest free
// place below the machine stack (below #C000 for a loader that pages
// memory).
std::optional<std::uint16_t> place_for(const Trace& trace, std::size_t size,
                                       std::uint16_t basic_end) {
  const auto free_at = [&](std::uint32_t a) {
    if (a + size > 65536) return false;
    for (std::uint32_t i = a; i < a + size; ++i) {
      if (trace.is_busy(i)) return false;
    }
    return true;
  };
  // Behind the printer buffer lie the system variables.
  constexpr std::size_t kPrinterBuffer = 256;
  if (!trace.pages_128k && size <= kPrinterBuffer && free_at(0x5B00)) return std::uint16_t{0x5B00};
  // Memory from #C000 up is paged on a 128K machine.
  // Below the UDGs is RAMTOP, and below it the machine stack: the ROM's
  // LOAD and calculator use some tens of bytes of it on the tape machine,
  // which the trace does not see; 256 are left to them.
  constexpr std::uint32_t kStackRoom = 256;
  const std::uint32_t top = trace.pages_128k ? 0xC000 : 0xFF58 - kStackRoom;
  for (std::uint32_t a = (top - size) & ~0xFu; a > basic_end; a -= 16) {
    if (free_at(a)) return static_cast<std::uint16_t>(a);
  }
  return std::nullopt;
}

// The parts of a boot the trace takes: its program and variables (the
// first `start` bytes of its data) and the autostart line TR-DOS keeps
// behind them.
struct BootParts {
  std::span<const std::uint8_t> program;
  std::optional<std::uint16_t> autostart;
};
BootParts parts_of(const Source& boot, const ImageFile& file) {
  const auto data = std::span(boot.bytes).subspan(sizeof(BETAHEADER));
  BootParts parts{data.first(file.start), std::nullopt};
  if (data.size() >= std::size_t{file.start} + kAutostartRecord &&
      data[file.start] == kVariablesEnd) {
    parts.autostart = tape::le16(data, file.start + 2);
  }
  return parts;
}

// The bytes of the boot's own sectors that neither TR-DOS's LOAD nor a
// read takes; `first` is its first sector.
std::size_t left_off_bytes(const Trace& trace, std::uint32_t first, const ImageFile& file) {
  const auto loaded =
      static_cast<std::uint32_t>((file.start + kAutostartRecord + kSector - 1) / kSector);
  std::size_t bytes = 0;
  for (std::uint32_t s = first + loaded; s < first + file.sectors; ++s) {
    const bool read = std::any_of(trace.reads.begin(), trace.reads.end(), [&](const Read& r) {
      const std::uint32_t r0 = r.track * 16u + r.sector;
      return s >= r0 && s < r0 + r.count;
    });
    if (!read) bytes += kSector;
  }
  return bytes;
}

// A loader that reads changes, unless no call of it could be patched:
// then nothing on the tape would read what it reads (a disk menu that makes
// its calls at run time), and it stays as it is. Without reads, only a
// loader that relies on the disk machine's layout, and calls nothing the
// tape cannot serve, changes: the starter makes the room before it comes.
// A loader that reads past a lone file's disk never does: what it wanted
// there is not on the tape.
bool changes(const Trace& trace) {
  if (std::any_of(trace.problems.begin(), trace.problems.end(),
                  [](const Problem& p) { return p.kind == Problem::Kind::OutsideFile; })) {
    return false;
  }
  const auto patched = [](const auto& call) { return call.patch.has_value(); };
  if (!trace.reads.empty()) {
    return std::any_of(trace.reads.begin(), trace.reads.end(), patched) ||
           std::any_of(trace.calls.begin(), trace.calls.end(), patched);
  }
  return trace.fixed_entry && trace.problems.empty();
}

// Whether the loader calls more of TR-DOS than read sectors: then every
// call goes to serve, which answers the rest from a table.
bool calls_catalogue(const Trace& trace) {
  return !trace.calls.empty() || std::any_of(trace.reads.begin(), trace.reads.end(),
                                             [](const Read& r) { return r.function != 5; });
}

// The table behind the routines: each entry its number and its 16 bytes,
// then the end mark.
constexpr std::size_t kTableEntry = 1 + sizeof(CatalogueEntry::bytes);
constexpr std::uint8_t kTableEnd = 0xFF;

// The routines a loader gets: read_next and make_room for one that only
// reads sectors, as they always were; all of them, with serve, for one that
// calls more of TR-DOS (calls_catalogue). Offsets into the block.
struct Routines {
  bool serves = false;
  std::size_t size = kResident_serve;      // the block's, the table included
  std::size_t call = kResident_read_next;  // what each patched call calls
  std::size_t make_room = kResident_make_room;
};
Routines routines_for(const Trace& trace) {
  if (!calls_catalogue(trace)) return {};
  return {true, sizeof kResidentCode + trace.entries.size() * kTableEntry + 1, kResident_serve,
          kResident_make_room_dos};
}

// The resident block at `at`: the routines, and for serve their slots set
// for `at` and the entries the trace used behind them.
std::vector<std::uint8_t> resident_block(const Trace& trace, const Routines& routines,
                                         std::uint16_t at) {
  std::vector<std::uint8_t> block(std::begin(kResidentCode),
                                  std::begin(kResidentCode) + routines.size);
  if (!routines.serves) return block;
  const auto read_next = static_cast<std::uint16_t>(at + kResident_read_next);
  const auto table = static_cast<std::uint16_t>(at + sizeof kResidentCode);
  tape::put_le16(block, kResident_slot_read_next + 1, read_next);
  tape::put_le16(block, kResident_slot_read_next_load + 1, read_next);
  tape::put_le16(block, kResident_slot_table_entry + 1, table);
  tape::put_le16(block, kResident_slot_table_find + 1, table);
  std::size_t k = sizeof kResidentCode;
  for (const CatalogueEntry& e : trace.entries) {
    block[k++] = e.number;
    std::copy(e.bytes.begin(), e.bytes.end(), block.begin() + static_cast<std::ptrdiff_t>(k));
    k += e.bytes.size();
  }
  block[k] = kTableEnd;
  return block;
}

// A Hobeta file as the one file of a disk: its catalogue entry from its
// header, its sectors as many as the header says and the file holds.
DiskImage lone_image(const Source& boot, const BETAHEADER& header) {
  const auto data = std::span(boot.bytes).subspan(sizeof(BETAHEADER));
  const std::size_t held = std::min(std::size_t{header.NSECT} * kSector, data.size());
  ImageFile f;
  f.name = header.FNAME;
  f.type = header.FTYPE;
  f.start = header.STADR.get();
  f.length = header.FLENGTH.get();
  f.sectors = static_cast<std::uint8_t>((held + kSector - 1) / kSector);
  DiskImage image;
  image.kind = ImageKind::Scl;
  image.declared_count = 1;
  image.files.push_back(f);
  image.bytes.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(held));
  return image;
}

// The boot's bytes and the reads' data, each traced call patched to call
// `target` where its address came from.
struct Patched {
  std::vector<std::uint8_t> boot;
  std::vector<std::vector<std::uint8_t>> blocks;  // by read
  std::size_t calls = 0;
};
Patched patch_calls(const Trace& trace, const Source& boot, std::uint16_t target) {
  Patched out{boot.bytes, {}, 0};
  for (const Read& r : trace.reads) out.blocks.push_back(r.data);
  const auto patch = [&](const std::optional<Origin>& at) {
    if (!at) return;
    const std::span<std::uint8_t> in =
        at->block == Origin::kProgram ? std::span(out.boot).subspan(sizeof(BETAHEADER))
                                      : std::span(out.blocks[static_cast<std::size_t>(at->block)]);
    tape::put_le16(in, at->offset, target);
    ++out.calls;
  };
  for (const Read& r : trace.reads) patch(r.patch);
  for (const Call& c : trace.calls) patch(c.patch);
  return out;
}

// The starter loads the routines and makes the disk machine's room, by
// `make_room`.
Source starter_source(const std::string& from, std::uint16_t make_room) {
  std::vector<std::uint8_t> start = starter(make_room);
  ImageFile f = named("run", kBasicType);
  f.start = static_cast<std::uint16_t>(start.size());
  f.length = static_cast<std::uint16_t>(start.size());
  const auto record = autostart_record(kStarterLine);
  start.insert(start.end(), record.begin(), record.end());
  return source_of(from + " (starter)", f, std::move(start));
}

Source resident_source(const std::string& from, std::uint16_t at, std::vector<std::uint8_t> block) {
  ImageFile f = named("resident", kCodeType);
  f.start = at;
  f.length = static_cast<std::uint16_t>(block.size());
  return source_of(from + " (resident)", f, std::move(block));
}

// The starter's LOAD "" runs the boot only if it starts by itself: a boot
// without an autostart line gets its first line as one, and so does one
// whose record says line 0 (TR-DOS runs it from there; on a tape 0 reads as
// no line). The line given, if any.
std::optional<std::uint16_t> give_autostart(std::vector<std::uint8_t>& boot, const ImageFile& file,
                                            const BootParts& parts) {
  if ((parts.autostart && *parts.autostart != 0) ||
      boot.size() < sizeof(BETAHEADER) + file.start + kAutostartRecord) {
    return std::nullopt;
  }
  const auto lines = basic::read_lines(parts.program);
  if (lines.empty()) return std::nullopt;
  const auto record = autostart_record(lines[0].number);
  std::copy(record.begin(), record.end(), boot.begin() + sizeof(BETAHEADER) + file.start);
  return lines[0].number;
}

// Read `k` (from 0) as a code file of its data, at the address it goes to;
// a load keeps its file's name.
Source read_source(const std::string& from, const Read& r, std::size_t k,
                   std::vector<std::uint8_t> data) {
  char name[32];
  std::snprintf(name, sizeof name, "t%us%u", unsigned{r.track}, unsigned{r.sector});
  const bool load = r.function != 5;
  ImageFile f = named(load ? std::string(r.file.begin(), r.file.begin() + 8) : name, kCodeType);
  f.start = r.address;
  f.length = static_cast<std::uint16_t>(std::min<std::size_t>(65535, data.size()));
  const std::string what = load ? "load " : "read ";
  const std::string shown = " (" + what + std::to_string(k + 1) + ": " + std::to_string(r.count) +
                            " sectors from track " + std::to_string(r.track) + ", sector " +
                            std::to_string(r.sector) + ")";
  return source_of(from + shown, f, std::move(data));
}

}  // namespace

std::span<const std::uint8_t> resident_code() {
  return std::span(kResidentCode).first(kResident_serve);
}
std::size_t resident_serve() {
  return kResident_serve;
}
std::size_t resident_read_next() {
  return kResident_read_next;
}
std::size_t resident_make_room() {
  return kResident_make_room;
}

McLoader convert_mc_loader(const DiskImage& image, const ImageFile& file, const Source& boot) {
  return McConverter().convert(image, file, boot);
}

std::optional<McLoader> convert_mc_loader(const Source& boot) {
  return McConverter().convert(boot);
}

McLoader McConverter::convert(const DiskImage& image, const ImageFile& file, const Source& boot) {
  if (&image != image_) {
    image_ = &image;
    disk_.emplace(disk_of(image));
  }
  if (!memory_) memory_.emplace();
  return convert_mc_loader(image, *disk_, file, boot, *memory_);
}

std::optional<McLoader> McConverter::convert(const Source& boot) {
  const SourceCheck check = check_source(boot);
  if (check.verdict != SourceCheck::Verdict::Taken || !is_basic(check.header)) return std::nullopt;
  // Made for this boot and dropped after it: the image's address is not
  // kept (image_), so no later image can be taken for it.
  const DiskImage image = lone_image(boot, check.header);
  Disk disk = disk_of(image);
  disk.lone_file = true;
  if (!memory_) memory_.emplace();
  return convert_mc_loader(image, disk, image.files[0], boot, *memory_);
}

McLoader convert_mc_loader(const DiskImage& image, const Disk& disk, const ImageFile& file,
                           const Source& boot, TraceMemory& memory) {
  McLoader out;
  if (boot.bytes.size() < sizeof(BETAHEADER) + file.start) return out;
  const std::size_t index = static_cast<std::size_t>(&file - image.files.data());
  const BootParts parts = parts_of(boot, file);
  out.trace = trace_loader(disk, parts.program, std::min(file.length, file.start),
                           disk.first_sector[index], parts.autostart, memory);
  out.left_off_bytes = left_off_bytes(out.trace, disk.first_sector[index], file);
  // A boot that stays as it is brings none of its reads.
  const auto stays = [&] {
    const std::size_t all = left_off_bytes(Trace{}, disk.first_sector[index], file);
    out.left_off_read = all > out.left_off_bytes;
    out.left_off_bytes = all;
    return out;
  };
  if (!changes(out.trace)) return stays();

  const auto basic_end =
      static_cast<std::uint16_t>(std::min<std::size_t>(0xFF00, kDiskProg + file.start + 1024));
  const Routines routines = routines_for(out.trace);
  const auto at = place_for(out.trace, routines.size, basic_end);
  if (!at) {
    out.no_room = true;
    return stays();
  }
  out.resident = *at;
  Patched patched = patch_calls(out.trace, boot, static_cast<std::uint16_t>(*at + routines.call));
  out.patched = patched.calls;
  out.tape.push_back(
      starter_source(boot.FILENAME, static_cast<std::uint16_t>(*at + routines.make_room)));
  out.tape.push_back(resident_source(boot.FILENAME, *at, resident_block(out.trace, routines, *at)));
  out.autostart_given = give_autostart(patched.boot, file, parts);
  Source loader = boot;
  loader.bytes = std::move(patched.boot);
  loader.given_autostart = out.autostart_given;
  out.tape.push_back(std::move(loader));
  for (std::size_t k = 0; k < out.trace.reads.size(); ++k) {
    out.tape.push_back(
        read_source(boot.FILENAME, out.trace.reads[k], k, std::move(patched.blocks[k])));
  }
  return out;
}

}  // namespace trdos
