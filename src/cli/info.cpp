#include "cli/info.h"

#include <sys/stat.h>

#include <cstdio>
#include <string_view>

#include "cli/image_report.h"
#include "cli/mc_loaders.h"
#include "files/printable.h"
#include "tape/beta.h"
#include "tape/disk_image.h"
#include "tape/formats.h"
#include "tape/loaders.h"
#include "tape/source.h"
#include "tape/tape_header.h"

namespace cli {

namespace {

std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%04X", v & 0xFFFFu);
  return buf;
}

// What is known of one TR-DOS file: its first bytes (at most
// tape::kSourceMax, the most add looks at) and its whole size.
struct Described {
  std::string shown;  // the path, printable
  std::span<const std::uint8_t> bytes;
  std::int64_t size = 0;
  std::string refusal;  // set when add refuses it before looking at the bytes
};

// Each call of TR-DOS in a BASIC program, and what add --tape-loaders writes
// for it or why it leaves it.
void tape_loader_lines(const tape::Source& source, std::ostream& out) {
  const auto program = tape::basic_program(source);
  for (const tape::TrdosCall& call : tape::find_trdos_calls(program).calls) {
    const std::string before = tape::listed_call(program, call);
    out << "  TR-DOS     line " << call.line << "  "
        << (before.empty() ? "(machine code)" : files::printable(before)) << '\n';
    if (call.rewritable()) {
      out << "             becomes  " << files::printable(call.after) << '\n';
    } else {
      out << "             stays:   " << files::printable(call.why) << '\n';
    }
  }
}

// One file's block; returns whether add would take it, as add decides it
// (tape::check_source).
bool describe(const Described& d, std::ostream& out) {
  out << d.shown << '\n';
  const tape::Source source{d.shown, {d.bytes.begin(), d.bytes.end()}, d.refusal};
  const tape::SourceCheck check = tape::check_source(source);
  using Verdict = tape::SourceCheck::Verdict;
  constexpr std::size_t kHeader = sizeof(tape::BETAHEADER);
  if (d.bytes.size() < kHeader) {
    out << "  file size  " << d.size << " bytes, shorter than a TR-DOS header (17 bytes)\n"
        << "  add        refuses it: " << tape::kShortHeaderDamage << '\n';
    return false;
  }

  const tape::BETAHEADER& header = check.header;
  const bool basic = tape::is_basic(header);
  out << "  name       \"" << files::printable_name(header.FNAME) << "\"\n";
  out << "  type       " << files::printable_name(std::span(&header.FTYPE, 1))
      << (basic ? " (BASIC program)" : " (code)") << '\n';
  if (basic) {
    out << "  length     " << header.STADR.get() << " program and variables, "
        << header.FLENGTH.get() << " program alone\n";
  } else {
    out << "  start      " << header.STADR.get() << '\n';
    out << "  length     " << header.FLENGTH.get() << '\n';
  }
  out << "  sectors    " << unsigned{header.NSECT} << '\n';
  if (tape::beta_accepted(header)) {
    out << "  checksum   right\n";
  } else {
    out << "  checksum   wrong: the header says " << hex4(header.CW.get()) << ", its bytes give "
        << hex4(tape::beta_checksum(header)) << '\n';
  }

  const std::int64_t needed = static_cast<std::int64_t>(kHeader + check.record.FL.get());
  const bool long_enough = d.size >= needed;
  out << "  file size  " << d.size << " bytes, "
      << (long_enough ? "as long as its header says" : "shorter than its header says") << " ("
      << needed << " needed)\n";

  if (basic && long_enough && d.refusal.empty()) {
    if (check.autostart) {
      out << "  autostart  line " << *check.autostart << '\n';
    } else {
      out << "  autostart  none\n";
    }
    if (tape::beta_accepted(header)) tape_loader_lines(source, out);
  }

  switch (check.verdict) {
    case Verdict::Damaged:
      out << "  add        refuses it: " << d.refusal << '\n';
      return false;
    case Verdict::HeaderCutShort:
    case Verdict::NotTrDos:
      out << "  add        refuses it: is not TR-DOS archive file\n";
      return false;
    case Verdict::ShortPayload:
      out << "  add        refuses it: is shorter than its header says\n";
      return false;
    case Verdict::Taken:
      break;
  }
  out << "  add        takes it\n";
  return true;
}

// A Hobeta file on disk.
files::Result<bool> info_file(files::Sys& sys, const std::string& path, std::ostream& out) {
  // A device or a FIFO has no size to weigh a header against, and reading
  // one can wait or take bytes from someone else: it is not looked into.
  struct stat st {};
  if (sys.stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    out << files::printable(path) << '\n'
        << "  file       " << files::kind_of(st.st_mode) << ", not a file info can read\n";
    return false;
  }
  auto opened = files::File::open_read(sys, path);
  if (!opened) return opened.error();
  files::File file = std::move(*opened);
  auto size = file.seek_end();
  if (!size) return size.error();
  if (auto back = file.seek(0); !back) return back.error();
  std::vector<std::uint8_t> bytes(tape::kSourceMax);
  auto got = file.read_some(bytes);
  if (!got) return got.error();
  bytes.resize(*got);
  if (auto closed = file.close(); !closed) return closed.error();
  return describe({files::printable(path), bytes, *size, {}}, out);
}

// One file of a loaded disk image, named by its path inside the image.
bool info_member(const std::string& image_path, const tape::DiskImage& image,
                 const tape::ImageFile& f, std::ostream& out) {
  const std::string name = image_path + "/" + f.path_name;
  const std::int64_t size = 17 + std::int64_t{f.sectors} * 256;
  const tape::Source source = tape::image_source(name, image, f);
  const bool taken = describe({files::printable(name), source.bytes, size, source.damage}, out);
  if (taken && tape::is_basic_type(f.type)) {
    mc_info_lines(trdos::convert_mc_loader(image, f, source), out);
  }
  return taken;
}

// A disk image: what it is, then a block for each of its files.
bool info_image(const std::string& path, const tape::DiskImage& image, std::ostream& out,
                std::ostream& err) {
  out << files::printable(path) << '\n';
  const bool trd = image.kind == tape::ImageKind::Trd;
  out << "  image      " << (trd ? "TRD" : "SCL") << " disk image, " << image.size << " bytes\n";
  if (trd) {
    out << "  label      \"" << image.label << "\"\n";
    out << "  free       " << image.free_sectors << " sectors\n";
  }
  out << "  files      " << image.files.size();
  if (!trd && image.files.size() < image.declared_count) {
    out << " (it says " << image.declared_count << ", the rest lie outside the image)";
  }
  out << '\n';
  if (!trd) {
    out << "  sum        "
        << (image.sum == tape::SclSum::Right   ? "right"
            : image.sum == tape::SclSum::Wrong ? "wrong"
                                               : "missing: the image ends before it")
        << '\n';
  }
  bool all = !report_image(err, path, image, true);
  for (const tape::ImageFile& f : image.files) {
    out << '\n';
    all = info_member(path, image, f, out) && all;
  }
  return all;
}

// One path: a disk image, a file inside one, or a Hobeta file.
files::Result<bool> info_one(files::Sys& sys, const std::string& path, std::ostream& out,
                             std::ostream& err) {
  if (tape::has_image_name(path)) {
    auto image = tape::load_disk_image(sys, path);
    if (image && *image) return info_image(path, **image, out, err);
  }
  if (auto member = tape::find_image_member(sys, path)) {
    return info_member(member->image, member->catalogue, member->catalogue.files[member->index],
                       out);
  }
  return info_file(sys, path, out);
}

}  // namespace

files::Result<bool> info(files::Sys& sys, const std::vector<std::string>& paths, std::ostream& out,
                         std::ostream& err) {
  bool all = true;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) out << '\n';
    auto one = info_one(sys, paths[i], out, err);
    if (!one) return one.error();
    all = all && *one;
  }
  return all;
}

}  // namespace cli
