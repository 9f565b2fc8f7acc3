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
#include "cli/line_buffer.h"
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
  // The path, printable, in two parts: for a file of a disk image the
  // image's path and "/", then the file's path name; else all of it, then
  // nothing.
  std::string_view folder{}, name{};
  const trdos::BETAHEADER* header = nullptr;  // none: fewer than its 17 bytes
  std::uint16_t checksum = 0;                 // beta_checksum of *header
  std::span<const std::uint8_t> data{};       // what follows the header
  std::int64_t size = 0;
  trdos::Damage damage = trdos::Damage::None;  // set when add refuses it before looking
  std::optional<InImage> in_image{};
};

// Writes into room a LineBuffer has made for it, checking nothing: whoever
// makes a Cursor asks for room for all it writes. A text given as a literal
// is copied at its known length, in line.
class Cursor {
 public:
  // The most characters a number takes.
  static constexpr std::size_t kDigits = 24;

  explicit Cursor(char* to) : to_(to) {}
  template <std::size_t N>
  Cursor& operator<<(const char (&s)[N]) {
    std::memcpy(to_, s, N - 1);
    to_ += N - 1;
    return *this;
  }
  Cursor& operator<<(std::string_view s) {
    // (An empty view may point nowhere, which memcpy must not be given.)
    if (!s.empty()) std::memcpy(to_, s.data(), s.size());
    to_ += s.size();
    return *this;
  }
  Cursor& operator<<(char c) {
    *to_++ = c;
    return *this;
  }
  // The numbers of a header and of an image's offsets are short: written
  // two digits at a time (cli/digits.h); a negative one, or one past 32
  // bits, goes to std::to_chars.
  template <std::integral N>
  Cursor& operator<<(N n) {
    if constexpr (std::is_signed_v<N>) {
      if (n < 0) {
        to_ = std::to_chars(to_, to_ + kDigits, n).ptr;
        return *this;
      }
    }
    const auto v = static_cast<std::uint64_t>(n);
    if (v > UINT32_MAX) {
      to_ = std::to_chars(to_, to_ + kDigits, v).ptr;
      return *this;
    }
    to_ = digits_at(to_, static_cast<std::uint32_t>(v));
    return *this;
  }
  // A Spectrum name as files::printable_name gives it.
  Cursor& name(std::span<const std::uint8_t> bytes) {
    to_ = files::printable_name_to(bytes, to_);
    return *this;
  }
  char* end() const { return to_; }

 private:
  char* to_;
};

// The lines of info, gathered in a buffer and written out in pieces: a run
// of lines of bounded length through one Cursor, anything else checked as
// it goes.
class Text {
 public:
  explicit Text(std::ostream& out) : buf_(out) {}
  // Room for `n` characters, written through the Cursor and then done().
  Cursor room(std::size_t n) { return Cursor(buf_.room(n)); }
  void done(const Cursor& c) { buf_.done(c.end()); }

  Text& operator<<(std::string_view s) { return put(s.size(), s); }
  Text& operator<<(char c) { return put(1, c); }
  template <std::integral N>
  Text& operator<<(N n) {
    return put(Cursor::kDigits, n);
  }
  std::size_t size() const { return buf_.size(); }
  // Drops what was written after `mark` (a size() since the last flush).
  void cut(std::size_t mark) { buf_.cut(mark); }
  // Writes the lines so far to the stream (and before anything goes to
  // standard error, so that the two keep their order).
  void flush() { buf_.flush(); }

 private:
  template <class T>
  Text& put(std::size_t most, const T& v) {
    Cursor c = room(most);
    c << v;
    done(c);
    return *this;
  }

  LineBuffer buf_;
};

// Each call of TR-DOS in a BASIC program, and what add --tape-loaders writes
// for it or why it leaves it.
void tape_loader_lines(const Described& d, Text& out) {
  // The program's own bytes as a source, for the loader's reading.
  const auto header = tape::to_bytes(*d.header);
  trdos::Source source{
      std::string(d.folder) + std::string(d.name), {header.begin(), header.end()}, d.damage};
  source.bytes.insert(source.bytes.end(), d.data.begin(), d.data.end());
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

// The room the lines of a block written through one Cursor take at most,
// but for its path: words, numbers and the warning's words, all of bounded
// length.
constexpr std::size_t kBlockRoom = 768;

// The header's fields and its checksum, and a warning where the header says
// what the Spectrum cannot do as it stands.
void header_lines(const trdos::SourceCheck& check, Cursor& c) {
  const trdos::BETAHEADER& header = check.header;
  // Each text between two values is one literal (the end of a line and the
  // start of the next together).
  (c << "  name       \"").name(header.FNAME) << "\"\n  type       ";
  c.name(std::span(&header.FTYPE, 1));
  if (trdos::is_basic(header)) {
    c << " (BASIC program)\n  length     " << header.STADR.get() << " program and variables, "
      << header.FLENGTH.get() << " program alone\n  sectors    ";
  } else {
    c << " (code)\n  start      " << header.STADR.get() << "\n  length     " << header.FLENGTH.get()
      << "\n  sectors    ";
  }
  c << unsigned{header.NSECT};
  if (!check.accepted) {
    c << "\n  checksum   wrong: the header says " << hex4(header.CW.get()) << ", its bytes give "
      << hex4(trdos::beta_checksum(header)) << '\n';
    return;
  }
  c << "\n  checksum   right\n";
  // The text is made only for a header that has something to say.
  if (tape::odd_header(check.record.BG) != tape::OddHeader::None) {
    c << "  warning    " << odd_header_text(check.record.BG) << '\n';
  }
}

// The file's size against what its header needs: a file of an image is
// weighed by its own sectors, a Hobeta file by its header and data. Returns
// whether it is as long as its header says.
bool size_line(const Described& d, const trdos::SourceCheck& check, Cursor& c) {
  const std::int64_t needed = static_cast<std::int64_t>(
      (d.in_image ? 0 : sizeof(trdos::BETAHEADER)) + check.record.FL.get());
  const bool long_enough = d.size >= needed;
  if (!d.in_image) {
    c << "  file size  " << d.size << " bytes, ";
  } else if (d.damage == trdos::Damage::None) {
    c << "  data       " << d.size << " bytes at offset " << d.in_image->offset
      << " of the image, ";
  } else {
    c << "  data       " << unsigned{check.header.NSECT} << " sectors at offset "
      << d.in_image->offset << ", but the image ends at " << d.in_image->image_size << '\n';
    return long_enough;
  }
  if (long_enough) {
    c << "as long as its header says (" << needed << " needed)\n";
  } else {
    c << "shorter than its header says (" << needed << " needed)\n";
  }
  return long_enough;
}

// The last line: whether add takes it, and if not, why.
bool verdict_line(trdos::SourceCheck::Verdict verdict, trdos::Damage damage, Cursor& c) {
  if (verdict != trdos::SourceCheck::Verdict::Taken) {
    c << "  add        refuses it: " << verdict_words(verdict, damage) << '\n';
    return false;
  }
  c << "  add        takes it\n";
  return true;
}

// One file's block; returns whether add would take it, as add decides it
// (trdos::check_source).
bool describe(const Described& d, Text& out) {
  Cursor c = out.room(kBlockRoom + d.folder.size() + d.name.size());
  c << d.folder << d.name << '\n';
  if (d.header == nullptr) {
    c << "  file size  " << d.size << " bytes, shorter than a TR-DOS header (17 bytes)\n";
    const bool taken =
        verdict_line(trdos::SourceCheck::Verdict::Damaged, trdos::Damage::HeaderCutShort, c);
    out.done(c);
    return taken;
  }
  const trdos::SourceCheck check = trdos::check_source(*d.header, d.checksum, d.data, d.damage);
  header_lines(check, c);
  const bool long_enough = size_line(d, check, c);
  if (trdos::is_basic(check.header) && long_enough && d.damage == trdos::Damage::None) {
    if (check.autostart) {
      c << "  autostart  line " << *check.autostart << '\n';
    } else {
      c << "  autostart  none\n";
    }
    if (check.accepted) {
      out.done(c);
      tape_loader_lines(d, out);
      c = out.room(kBlockRoom);
    }
  }
  const bool taken = verdict_line(check.verdict, d.damage, c);
  out.done(c);
  return taken;
}

// A Hobeta file on disk; a BASIC program add takes, what the trace of its
// machine code finds.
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
  const std::string shown = files::printable(path);
  Described d{.folder = shown, .size = *size};
  trdos::BETAHEADER header;
  if (bytes.size() >= sizeof header) {
    header = tape::from_bytes<trdos::BETAHEADER>(std::span(bytes).first<sizeof header>());
    d.header = &header;
    d.checksum = trdos::beta_checksum(header);
    d.data = std::span<const std::uint8_t>(bytes).subspan(sizeof header);
  }
  const bool taken = describe(d, out);
  // A BASIC program add takes is traced on a disk of its own.
  if (taken) {
    if (const auto loader = trdos::convert_mc_loader(trdos::Source{path, std::move(bytes)})) {
      out << mc_info_lines(*loader);
    }
  }
  return taken;
}

// One file of a loaded disk image, named by its path inside the image: its
// header made from the catalogue, its sectors read where they lie; a BASIC
// program add takes, what the trace of its machine code finds.
// `folder` is the image's path, printable (a file's path_name is), and "/".
bool info_member(std::string_view folder, const trdos::DiskImage& image, const trdos::ImageFile& f,
                 trdos::McConverter& converter, Text& out) {
  const trdos::BETAHEADER header = trdos::beta_header(f);
  const bool taken =
      describe({.folder = folder,
                .name = f.path_name,
                .header = &header,
                .checksum = header.CW.get(),
                .data = f.damage == trdos::Damage::None ? trdos::image_file_data(image, f)
                                                        : std::span<const std::uint8_t>(),
                .size = std::int64_t{f.sectors} * 256,
                .damage = f.damage,
                .in_image = InImage{f.data_offset, image.size}},
               out);
  if (taken && trdos::is_basic_type(f.type)) {
    const std::string path = std::string(folder) + f.path_name;
    out << mc_info_lines(converter.convert(image, f, trdos::image_source(path, image, f)));
  }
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
  const std::string folder = files::printable(path) + "/";
  trdos::McConverter converter;
  for (const trdos::ImageFile& f : image.files) {
    out << '\n';
    all = info_member(folder, image, f, converter, out) && all;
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
    const std::string folder = files::printable(member->image) + "/";
    trdos::McConverter converter;
    return info_member(folder, member->catalogue, member->catalogue.files[member->index], converter,
                       out);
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
