#include "trdos/convert.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "tape/formats.h"
#include "trdos/basic.h"
#include "trdos/resident_code.h"

namespace trdos {

namespace {

constexpr std::size_t kSector = 256;

// A Hobeta source of `data` with the header of `file`.
trdos::Source source_of(std::string FILENAME, trdos::ImageFile file,
                        std::vector<std::uint8_t> data) {
  file.sectors =
      static_cast<std::uint8_t>(std::min<std::size_t>(255, (data.size() + kSector - 1) / kSector));
  data.resize(std::size_t{file.sectors} * kSector, 0);
  const auto header = trdos::hobeta_header(file);
  trdos::Source s;
  s.FILENAME = std::move(FILENAME);
  s.bytes.assign(header.begin(), header.end());
  s.bytes.insert(s.bytes.end(), data.begin(), data.end());
  return s;
}

trdos::ImageFile named(const std::string& name, char type) {
  trdos::ImageFile f;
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
  program.push_back(static_cast<std::uint8_t>(length));
  program.push_back(static_cast<std::uint8_t>(length >> 8));
  for (const std::uint8_t c : text) program.push_back(c);
  program.push_back(trdos::basic::kLineEnd);
}

void number(std::vector<std::uint8_t>& text, unsigned value) {
  for (const char c : std::to_string(value)) text.push_back(static_cast<std::uint8_t>(c));
  text.push_back(trdos::basic::kNumberMark);
  const auto form = trdos::basic::number_form(value);
  text.insert(text.end(), form.begin(), form.end());
}

// 10 LOAD ""CODE : RANDOMIZE USR make_room: LOAD ""
std::vector<std::uint8_t> starter(std::uint16_t make_room) {
  constexpr std::uint8_t kLoad = 0xEF, kCode = 0xAF, kRandomize = 0xF9, kUsr = 0xC0;
  std::vector<std::uint8_t> text = {kLoad, '"', '"', kCode, ':', kRandomize, kUsr};
  number(text, make_room);
  text.insert(text.end(), {':', kLoad, '"', '"'});
  std::vector<std::uint8_t> program;
  line(program, 10, text);
  return program;
}

// A place for the resident routines that nothing the loader does touches
// until its last read is done: the printer buffer, unless 128K BASIC keeps
// its own there; else the highest free place below the UDGs (below #C000
// for a loader that pages memory).
std::optional<std::uint16_t> place_for(const Trace& trace, std::size_t size,
                                       std::uint16_t basic_end) {
  const auto free_at = [&](std::uint32_t a) {
    if (a + size > 65536) return false;
    for (std::uint32_t i = a; i < a + size; ++i) {
      if (trace.is_busy(i)) return false;
    }
    return true;
  };
  if (!trace.pages_128k && free_at(0x5B00)) return std::uint16_t{0x5B00};
  // Memory from #C000 up is paged on a 128K machine.
  const std::uint32_t top = trace.pages_128k ? 0xC000 : 0xFF58;
  for (std::uint32_t a = (top - size) & ~0xFu; a > basic_end; a -= 16) {
    if (free_at(a)) return static_cast<std::uint16_t>(a);
  }
  return std::nullopt;
}

}  // namespace

std::span<const std::uint8_t> resident_code() {
  return kResidentCode;
}
std::size_t resident_read_next() {
  return kResident_read_next;
}
std::size_t resident_make_room() {
  return kResident_make_room;
}

McLoader convert_mc_loader(const trdos::DiskImage& image, const trdos::ImageFile& file,
                           const trdos::Source& boot) {
  McLoader out;
  if (boot.bytes.size() < sizeof(trdos::BETAHEADER) + file.start) return out;
  const std::size_t index = static_cast<std::size_t>(&file - image.files.data());
  const Disk disk = disk_of(image);
  const std::span<const std::uint8_t> data(boot.bytes.data() + sizeof(trdos::BETAHEADER),
                                           boot.bytes.size() - sizeof(trdos::BETAHEADER));
  const std::span<const std::uint8_t> program = data.first(file.start);
  std::optional<std::uint16_t> autostart;
  if (data.size() >= std::size_t{file.start} + 4 && data[file.start] == 0x80) {
    autostart = static_cast<std::uint16_t>(data[file.start + 2] | data[file.start + 3] << 8);
  }
  out.trace = trace_loader(disk, program, std::min(file.length, file.start),
                           disk.first_sector[index], autostart);
  const Trace& trace = out.trace;
  // The boot's own sectors that neither TR-DOS's LOAD nor a read takes.
  const std::uint32_t first = disk.first_sector[index];
  const auto loaded = static_cast<std::uint32_t>((file.start + 4 + kSector - 1) / kSector);
  for (std::uint32_t s = first + loaded; s < first + file.sectors; ++s) {
    const bool read = std::any_of(trace.reads.begin(), trace.reads.end(), [&](const Read& r) {
      const std::uint32_t r0 = r.track * 16u + r.sector;
      return s >= r0 && s < r0 + r.count;
    });
    if (!read) out.left_off_bytes += kSector;
  }
  // Without reads, only a loader that relies on the disk machine's layout,
  // and calls nothing the tape cannot serve, changes: the starter makes the
  // room before it comes.
  if (trace.reads.empty() && (!trace.fixed_entry || !trace.problems.empty())) return out;

  const auto basic_end =
      static_cast<std::uint16_t>(std::min<std::size_t>(0xFF00, kDiskProg + file.start + 1024));
  const auto at = place_for(trace, sizeof kResidentCode, basic_end);
  if (!at) {
    out.no_room = true;
    return out;
  }
  out.resident = *at;
  const auto read_next = static_cast<std::uint16_t>(*at + kResident_read_next);

  // The boot and the reads, with each call patched where its address came from.
  std::vector<std::uint8_t> patched_boot(boot.bytes.begin(), boot.bytes.end());
  std::vector<std::vector<std::uint8_t>> blocks;
  for (const Read& r : trace.reads) blocks.push_back(r.data);
  for (const Read& r : trace.reads) {
    if (!r.patch) continue;
    std::uint8_t* p =
        r.patch->block == Origin::kProgram
            ? patched_boot.data() + sizeof(trdos::BETAHEADER) + r.patch->offset
            : blocks[static_cast<std::size_t>(r.patch->block)].data() + r.patch->offset;
    p[0] = static_cast<std::uint8_t>(read_next);
    p[1] = static_cast<std::uint8_t>(read_next >> 8);
    ++out.patched;
  }

  const std::string& from = boot.FILENAME;
  // The starter loads the routines and makes the disk machine's room.
  std::vector<std::uint8_t> start = starter(static_cast<std::uint16_t>(*at + kResident_make_room));
  trdos::ImageFile starter_file = named("run", 'B');
  starter_file.start = static_cast<std::uint16_t>(start.size());
  starter_file.length = static_cast<std::uint16_t>(start.size());
  start.insert(start.end(), {0x80, 0xAA, 10, 0});
  out.tape.push_back(source_of(from + " (starter)", starter_file, std::move(start)));

  trdos::ImageFile code = named("resident", 'C');
  code.start = *at;
  code.length = static_cast<std::uint16_t>(sizeof kResidentCode);
  out.tape.push_back(
      source_of(from + " (resident)", code, {std::begin(kResidentCode), std::end(kResidentCode)}));

  // The starter's LOAD "" runs the boot only if it starts by itself.
  if (!autostart && patched_boot.size() >= sizeof(trdos::BETAHEADER) + file.start + 4) {
    if (const auto lines = trdos::basic::read_lines(program); !lines.empty()) {
      std::uint8_t* a = patched_boot.data() + sizeof(trdos::BETAHEADER) + file.start;
      a[0] = 0x80;
      a[1] = 0xAA;
      a[2] = static_cast<std::uint8_t>(lines[0].number);
      a[3] = static_cast<std::uint8_t>(lines[0].number >> 8);
      out.autostart_given = lines[0].number;
    }
  }
  trdos::Source loader = boot;
  loader.bytes = std::move(patched_boot);
  out.tape.push_back(std::move(loader));

  for (std::size_t k = 0; k < trace.reads.size(); ++k) {
    const Read& r = trace.reads[k];
    char name[32];
    std::snprintf(name, sizeof name, "t%us%u", unsigned{r.track}, unsigned{r.sector});
    trdos::ImageFile f = named(name, 'C');
    f.start = r.address;
    f.length = static_cast<std::uint16_t>(std::min<std::size_t>(65535, blocks[k].size()));
    const std::string shown = " (read " + std::to_string(k + 1) + ": " + std::to_string(r.count) +
                              " sectors from track " + std::to_string(r.track) + ", sector " +
                              std::to_string(r.sector) + ")";
    out.tape.push_back(source_of(from + shown, f, std::move(blocks[k])));
  }

  return out;
}

}  // namespace trdos
