#include "cli/info.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <concepts>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "cli/digits.h"
#include "cli/image_report.h"
#include "cli/mc_loaders.h"
#include "cli/messages.h"
#include "cli/wrong_kind.h"
#include "files/printable.h"
#include "tape/formats.h"
#include "trdos/beta.h"
#include "trdos/disk_image.h"
#include "trdos/loaders.h"
#include "trdos/source.h"
#include "trdos/tape_header.h"

namespace cli {

namespace {

std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%04X", v & 0xFFFFu);
  return buf;
}

// A file of a disk image: where its own sectors lie.
struct InImage {
  std::uint64_t offset = 0;     // of its first sector in the image
  std::int64_t image_size = 0;  // of the whole image
};

// What is known of one TR-DOS file: its header and what follows it (at most
// trdos::kSourceMax bytes in all, the most add looks at; a file of a disk
// image has them apart) and its size: the whole file's, or for a file of a
// disk image its sectors' bytes.
struct Described {
  std::string_view shown;                // the path, printable
  std::span<const std::uint8_t> header;  // up to the 17 bytes of a header
  std::span<const std::uint8_t> data;    // what follows the header
  std::int64_t size = 0;
  trdos::Damage damage = trdos::Damage::None;  // set when add refuses it before looking
  std::optional<InImage> in_image{};
};

// The lines of info, gathered in one buffer and written out in one go: a
// stream's << costs several times the copy it comes down to, and a text
// given as a literal is copied at its known length, in line.
class Text {
 public:
  template <std::size_t N>
  Text& operator<<(const char (&s)[N]) {
    put(s, N - 1);
    return *this;
  }
  Text& operator<<(std::string_view s) {
    put(s.data(), s.size());
    return *this;
  }
  Text& operator<<(char c) {
    put(&c, 1);
    return *this;
  }
  // A number's digits go straight into the buffer: no copy of a length
  // known only at run time (a call of memcpy for a few bytes).
  // The numbers of a header and of an image's offsets have at most 7
  // digits: their length is told by a few comparisons and their digits
  // are written two at a time from the end; a longer one goes to
  // std::to_chars.
  template <std::integral N>
  Text& operator<<(N n) {
    constexpr std::size_t kDigits = 24;
    if (size_ - used_ < kDigits) grow(kDigits);
    char* at = text_.get() + used_;
    if constexpr (std::is_signed_v<N>) {
      if (n < 0) {
        used_ = static_cast<std::size_t>(std::to_chars(at, at + kDigits, n).ptr - text_.get());
        return *this;
      }
    }
    const auto v = static_cast<std::uint64_t>(n);
    if (v >= 10'000'000) {
      used_ = static_cast<std::size_t>(std::to_chars(at, at + kDigits, v).ptr - text_.get());
      return *this;
    }
    const auto u = static_cast<std::uint32_t>(v);
    const std::size_t len = u < 10        ? 1
                            : u < 100     ? 2
                            : u < 1000    ? 3
                            : u < 10000   ? 4
                            : u < 100000  ? 5
                            : u < 1000000 ? 6
                                          : 7;
    digits_before(at + len, u);
    used_ += len;
    return *this;
  }
  // A Spectrum name as files::printable_name gives it, written in place.
  Text& name(std::span<const std::uint8_t> bytes) {
    if (size_ - used_ < bytes.size()) grow(bytes.size());
    used_ = static_cast<std::size_t>(files::printable_name_to(bytes, text_.get() + used_) -
                                     text_.get());
    return *this;
  }
  explicit Text(std::ostream& out) : out_(&out) {}
  std::size_t size() const { return used_; }
  // Drops what was written after `mark` (a size() since the last flush).
  void cut(std::size_t mark) { used_ = std::min(used_, mark); }
  // Writes the lines so far to the stream and starts again (and before
  // anything goes to standard error, so that the two keep their order).
  void flush() {
    out_->write(text_.get(), static_cast<std::streamsize>(used_));
    used_ = 0;
  }

 private:
  [[gnu::always_inline]] void put(const char* s, std::size_t n) {
    if (size_ - used_ < n) grow(n);
    std::memcpy(text_.get() + used_, s, n);
    used_ += n;
  }
  // Room for `n` more, what is there kept (only what is written is read).
  void grow(std::size_t n) {
    size_ = std::max(2 * size_, used_ + n);
    auto more = std::make_unique_for_overwrite<char[]>(size_);
    std::memcpy(more.get(), text_.get(), used_);
    text_ = std::move(more);
  }

  std::ostream* out_;
  // Enough for the lines of a full disk image, at once.
  std::size_t size_ = 64 * 1024;
  std::unique_ptr<char[]> text_ = std::make_unique_for_overwrite<char[]>(size_);
  std::size_t used_ = 0;
};

// Each call of TR-DOS in a BASIC program, and what add --tape-loaders writes
// for it or why it leaves it.
void tape_loader_lines(const trdos::Source& source, Text& out) {
  const auto program = trdos::basic_program(source);
  for (const trdos::TrdosCall& call : trdos::find_trdos_calls(program).calls) {
    const std::string before = trdos::listed_call(program, call);
    out << "  TR-DOS     line " << call.line << "  "
        << (before.empty() ? "(machine code)" : files::printable(before)) << '\n';
    if (call.rewritable()) {
      out << "             becomes  " << files::printable(call.after) << '\n';
    } else {
      out << "             stays:   " << files::printable(call_refusal_text(*call.refusal)) << '\n';
    }
  }
}

// One file's block; returns whether add would take it, as add decides it
// (trdos::check_source).
bool describe(const Described& d, Text& out) {
  out << d.shown << '\n';
  const trdos::SourceCheck check = trdos::check_source(d.header, d.data, d.damage);
  using Verdict = trdos::SourceCheck::Verdict;
  constexpr std::size_t kHeader = sizeof(trdos::BETAHEADER);
  if (d.header.size() < kHeader) {
    out << "  file size  " << d.size << " bytes, shorter than a TR-DOS header (17 bytes)\n"
        << "  add        refuses it: " << damage_words(trdos::Damage::HeaderCutShort) << '\n';
    return false;
  }

  const trdos::BETAHEADER& header = check.header;
  const bool basic = trdos::is_basic(header);
  const bool accepted = check.accepted;
  // Each text between two values is one literal (the end of a line and the
  // start of the next together): copied at its known length, in line.
  (out << "  name       \"").name(header.FNAME) << "\"\n  type       ";
  out.name(std::span(&header.FTYPE, 1));
  if (basic) {
    out << " (BASIC program)\n  length     " << header.STADR.get() << " program and variables, "
        << header.FLENGTH.get() << " program alone\n  sectors    ";
  } else {
    out << " (code)\n  start      " << header.STADR.get() << "\n  length     "
        << header.FLENGTH.get() << "\n  sectors    ";
  }
  out << unsigned{header.NSECT};
  if (accepted) {
    out << "\n  checksum   right\n";
  } else {
    out << "\n  checksum   wrong: the header says " << hex4(header.CW.get()) << ", its bytes give "
        << hex4(trdos::beta_checksum(header)) << '\n';
  }

  // The text is made only for a header that has something to say.
  if (accepted && tape::odd_header(check.record.BG) != tape::OddHeader::None) {
    out << "  warning    " << odd_header_text(check.record.BG) << '\n';
  }
  // A file of an image is weighed by its own sectors, a Hobeta file by its
  // header and data.
  const std::int64_t needed =
      static_cast<std::int64_t>((d.in_image ? 0 : kHeader) + check.record.FL.get());
  const bool long_enough = d.size >= needed;
  const auto weighed = [&] {
    if (long_enough) {
      out << "as long as its header says (";
    } else {
      out << "shorter than its header says (";
    }
    out << needed << " needed)\n";
  };
  if (!d.in_image) {
    out << "  file size  " << d.size << " bytes, ";
    weighed();
  } else if (d.damage == trdos::Damage::None) {
    out << "  data       " << d.size << " bytes at offset " << d.in_image->offset
        << " of the image, ";
    weighed();
  } else {
    out << "  data       " << unsigned{header.NSECT} << " sectors at offset " << d.in_image->offset
        << ", but the image ends at " << d.in_image->image_size << '\n';
  }

  if (basic && long_enough && d.damage == trdos::Damage::None) {
    if (check.autostart) {
      out << "  autostart  line " << *check.autostart << '\n';
    } else {
      out << "  autostart  none\n";
    }
    if (accepted) {
      // The program's own bytes as a source, for the loader's reading.
      trdos::Source source{std::string(d.shown), {d.header.begin(), d.header.end()}, d.damage};
      source.bytes.insert(source.bytes.end(), d.data.begin(), d.data.end());
      tape_loader_lines(source, out);
    }
  }

  if (check.verdict != Verdict::Taken) {
    out << "  add        refuses it: " << verdict_words(check.verdict, d.damage) << '\n';
    return false;
  }
  out << "  add        takes it\n";
  return true;
}

// A Hobeta file on disk.
files::Result<bool> info_file(files::Sys& sys, const std::string& path, Text& out) {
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
  // As much as add would look at, and no room beyond what the file has.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(
      std::clamp<std::int64_t>(*size, 0, static_cast<std::int64_t>(trdos::kSourceMax))));
  auto got = file.read_some(bytes);
  if (!got) return got.error();
  bytes.resize(*got);
  if (auto closed = file.close(); !closed) return closed.error();
  if (const auto layout = tape_image_kind(path, bytes)) {
    out << files::printable(path) << "\n  file       " << tape_image_hint(path, *layout) << '\n';
    return false;
  }
  const std::span<const std::uint8_t> all(bytes);
  const std::size_t header = std::min(all.size(), sizeof(trdos::BETAHEADER));
  const std::string shown = files::printable(path);
  return describe({shown, all.first(header), all.subspan(header), *size, {}}, out);
}

// One file of a loaded disk image, named by its path inside the image: its
// header made from the catalogue, its sectors read where they lie; a BASIC
// program add takes, what the trace of its machine code finds.
// `folder` is the image's path, printable (a file's path_name is), and "/":
// the file's name is put behind it for the while, so that one string serves
// all the files of an image and the image's part is written once.
bool info_member(std::string& folder, const trdos::DiskImage& image, const trdos::ImageFile& f,
                 Text& out) {
  const std::size_t folder_size = folder.size();
  folder.append(f.path_name);
  const std::int64_t size = std::int64_t{f.sectors} * 256;
  const auto header = trdos::hobeta_header(f);
  const auto data = f.damage == trdos::Damage::None ? trdos::image_file_data(image, f)
                                                    : std::span<const std::uint8_t>();
  const bool taken =
      describe({folder, header, data, size, f.damage, InImage{f.data_offset, image.size}}, out);
  if (taken && trdos::is_basic_type(f.type)) {
    out << mc_info_lines(trdos::convert_mc_loader(image, f, trdos::image_source(folder, image, f)));
  }
  folder.resize(folder_size);
  return taken;
}

// A disk image: what it is, then a block for each of its files.
bool info_image(const std::string& path, const trdos::DiskImage& image, Text& out,
                std::ostream& err) {
  out << files::printable(path) << '\n';
  const bool trd = image.kind == trdos::ImageKind::Trd;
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
        << (image.sum == trdos::SclSum::Right   ? "right"
            : image.sum == trdos::SclSum::Wrong ? "wrong"
                                                : "missing: the image ends before it")
        << '\n';
  }
  out.flush();
  bool all = !report_image(err, path, image, true);
  std::string folder = files::printable(path) + "/";
  for (const trdos::ImageFile& f : image.files) {
    out << '\n';
    all = info_member(folder, image, f, out) && all;
  }
  return all;
}

// One path: a disk image, a file inside one, or a Hobeta file.
files::Result<bool> info_one(files::Sys& sys, const std::string& path, Text& out,
                             std::ostream& err) {
  if (trdos::has_image_name(path)) {
    auto image = trdos::load_disk_image(sys, path);
    if (image && *image) return info_image(path, **image, out, err);
  }
  if (auto member = trdos::find_image_member(sys, path)) {
    std::string folder = files::printable(member->image) + "/";
    return info_member(folder, member->catalogue, member->catalogue.files[member->index], out);
  }
  return info_file(sys, path, out);
}

}  // namespace

bool info(files::Sys& sys, const std::vector<std::string>& paths, std::ostream& out,
          std::ostream& err) {
  bool all = true;
  bool shown = false;  // a block is out: the next goes after a blank line
  Text text(out);
  for (const std::string& path : paths) {
    // A file that cannot be read fails before anything of it is written:
    // it gets its line on `err` alone.
    const std::size_t mark = text.size();
    if (shown) text << '\n';
    auto one = info_one(sys, path, text, err);
    if (!one) {
      text.cut(mark);
      text.flush();
      err << "zxreel: " << failure_text(one.error()) << '\n';
      all = false;
      continue;
    }
    text.flush();
    shown = true;
    all = all && *one;
  }
  return all;
}

}  // namespace cli
