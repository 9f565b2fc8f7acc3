#include "cli/info.h"

#include <cstdio>
#include <string_view>

#include "cli/printable.h"
#include "files/buffered.h"
#include "tape/add.h"
#include "tape/beta.h"
#include "tape/formats.h"
#include "tape/tape_header.h"

namespace cli {

namespace {

std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%04X", v & 0xFFFFu);
  return buf;
}

// One file; returns whether add would take it.
files::Result<bool> info_one(files::Sys& sys, const std::string& path, std::ostream& out) {
  auto opened = files::File::open_read(sys, path);
  if (!opened) return opened.error();
  files::File file = std::move(*opened);
  auto size = file.seek_end();
  if (!size) return size.error();
  if (auto back = file.seek(0); !back) return back.error();
  files::Reader in(file, tape::kSourceBuffer);

  out << printable_path(path) << '\n';
  constexpr std::size_t kHeader = sizeof(tape::BETAHEADER);
  auto have = in.fill(kHeader);
  if (!have) return have.error();
  if (*have < kHeader) {
    out << "  file size  " << *size << " bytes, shorter than a TR-DOS header (17 bytes)\n"
        << "  add        refuses it: no TR-DOS header\n";
    if (auto closed = file.close(); !closed) return closed.error();
    return false;
  }

  tape::BETAHEADER header{};
  auto accepted = tape::CHECKBETA(in, header);
  if (!accepted) return accepted.error();
  const bool basic = tape::is_basic(header);
  const std::size_t FL = tape::MAKETAPEHEADER(header).FL.get();

  out << "  name       \"" << printable_name(header.FNAME) << "\"\n";
  out << "  type       " << printable_name(std::span(&header.FTYPE, 1))
      << (basic ? " (BASIC program)" : " (code)") << '\n';
  if (basic) {
    out << "  length     " << header.STADR.get() << " program and variables, "
        << header.FLENGTH.get() << " program alone\n";
  } else {
    out << "  start      " << header.STADR.get() << '\n';
    out << "  length     " << header.FLENGTH.get() << '\n';
  }
  out << "  sectors    " << unsigned{header.NSECT} << '\n';
  if (*accepted) {
    out << "  checksum   right\n";
  } else {
    out << "  checksum   wrong: the header says " << hex4(header.CW.get()) << ", its bytes give "
        << hex4(tape::beta_checksum(header)) << '\n';
  }

  const std::int64_t needed = static_cast<std::int64_t>(kHeader + FL);
  const bool long_enough = *size >= needed;
  out << "  file size  " << *size << " bytes, "
      << (long_enough ? "as long as its header says" : "shorter than its header says") << " ("
      << needed << " needed)\n";

  if (basic && long_enough) {
    // Behind the program: two bytes of no meaning, then the autostart line.
    auto behind = in.fill(FL + 4);
    if (!behind) return behind.error();
    std::array<std::uint8_t, 4> tail{};
    unsigned line = 0;
    if (*behind >= FL + 4) {
      std::vector<std::uint8_t> skip(FL);
      if (auto got = in.read(skip); !got) return got.error();
      if (auto got = in.read(tail); !got) return got.error();
      line = static_cast<unsigned>(tail[2] | tail[3] << 8);
    }
    if (line != 0) {
      out << "  autostart  line " << line << '\n';
    } else {
      out << "  autostart  none\n";
    }
  }

  if (!*accepted) {
    out << "  add        refuses it:" << tape::kNotTrDosSuffix.substr(0, 27) << '\n';
  } else if (!long_enough) {
    out << "  add        refuses it:" << tape::kShortSourceSuffix.substr(0, 32) << '\n';
  } else {
    out << "  add        takes it\n";
  }
  if (auto closed = file.close(); !closed) return closed.error();
  return *accepted && long_enough;
}

}  // namespace

files::Result<bool> info(files::Sys& sys, const std::vector<std::string>& paths,
                         std::ostream& out) {
  bool all = true;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) out << '\n';
    auto one = info_one(sys, paths[i], out);
    if (!one) return one.error();
    all = all && *one;
  }
  return all;
}

}  // namespace cli
