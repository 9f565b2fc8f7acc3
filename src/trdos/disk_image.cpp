#include "trdos/disk_image.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <span>

#include "files/le_words.h"
#include "files/printable.h"
#include "trdos/beta.h"

namespace trdos {

namespace {

constexpr std::size_t kSector = 256;

// TRD: the catalogue and the disk's own sector 9.
constexpr std::size_t kTrdEntry = 16;
constexpr std::size_t kTrdEntries = 128;
constexpr std::size_t kTrdInfo = 8 * kSector;
constexpr std::size_t kTrdFreeSectors = kTrdInfo + 0xE5;
constexpr std::size_t kTrdMark = kTrdInfo + 0xE7;
constexpr std::uint8_t kTrdMarkValue = 0x10;
constexpr std::size_t kTrdLabel = kTrdInfo + 0xF5;
constexpr std::size_t kTrdLabelSize = 8;
constexpr std::size_t kTrdHead = kTrdInfo + kSector;  // all the catalogue reading needs

// SCL: the signature, the count and the headers.
constexpr std::string_view kSclSignature = "SINCLAIR";
constexpr std::size_t kSclCount = 8;
constexpr std::size_t kSclHeaders = 9;
constexpr std::size_t kSclHeader = 14;
constexpr std::size_t kSclHead = kSclHeaders + 255 * kSclHeader;

constexpr std::size_t kHead = std::max(kTrdHead, kSclHead);
// The end of the farthest sectors a TRD entry can name: 255 sectors from
// track 255, sector 15.
constexpr std::uint64_t kTrdFarthest = ((255 * 16 + 15) + 255) * kSector;

constexpr std::size_t kHobetaHeader = sizeof(BETAHEADER);

// How much of a name or label is shown: trailing blanks (and the zero bytes
// some tools pad a label with) dropped.
std::size_t shown_length(std::span<const std::uint8_t> bytes) {
  std::size_t n = bytes.size();
  while (n > 0 && (bytes[n - 1] == ' ' || bytes[n - 1] == 0)) --n;
  return n;
}

// A name or label as it is shown, anything unprintable as "?".
std::string shown_text(std::span<const std::uint8_t> bytes) {
  return files::printable_name(bytes.first(shown_length(bytes)));
}

// A file of the image, from the 13 bytes that a catalogue entry and a
// Hobeta header share (name, type, start and length), its sectors and where
// they lie. Made where it is kept with every field given, its path name the
// shown name for now (number_duplicates adds "#n"): a file made empty first
// is cleared in one block store, which the reads of its strings would wait
// for.
ImageFile& add_file(DiskImage& image, std::span<const std::uint8_t> entry, std::uint8_t sectors,
                    std::uint64_t data_offset) {
  std::array<std::uint8_t, 8> stored;
  std::copy_n(entry.begin(), stored.size(), stored.begin());
  // The name as shown, ".", the type.
  char text[std::tuple_size_v<decltype(stored)> + 2];
  char* to = files::printable_name_to(std::span(stored).first(shown_length(stored)), text);
  *to++ = '.';
  to = files::printable_name_to(entry.subspan(8, 1), to);
  const std::string_view shown(text, static_cast<std::size_t>(to - text));
  return image.files.emplace_back(stored, entry[8], files::le16(entry, 9), files::le16(entry, 11),
                                  sectors, data_offset, std::string(shown), std::string(shown),
                                  Damage::None);
}

void set_damage(ImageFile& f, std::int64_t size) {
  const std::uint64_t end = f.data_offset + std::uint64_t{f.sectors} * kSector;
  if (end > static_cast<std::uint64_t>(size)) f.damage = Damage::SectorsOutside;
}

DiskImage read_trd(std::span<const std::uint8_t> head, std::int64_t size) {
  DiskImage image;
  image.kind = ImageKind::Trd;
  image.size = size;
  image.label = shown_text(head.subspan(kTrdLabel, kTrdLabelSize));
  image.free_sectors = files::le16(head, kTrdFreeSectors);
  image.files.reserve(kTrdEntries);
  for (std::size_t i = 0; i < kTrdEntries; ++i) {
    const auto entry = head.subspan(i * kTrdEntry, kTrdEntry);
    if (entry[0] == 0) break;     // the end of the catalogue
    if (entry[0] == 1) continue;  // a deleted file
    const std::uint64_t data = (std::uint64_t{entry[15]} * 16 + entry[14]) * kSector;
    set_damage(add_file(image, entry, entry[13], data), size);
  }
  return image;
}

DiskImage read_scl(std::span<const std::uint8_t> head, std::int64_t size) {
  DiskImage image;
  image.kind = ImageKind::Scl;
  image.size = size;
  image.declared_count = head[kSclCount];
  image.files.reserve(image.declared_count);
  std::uint64_t data = kSclHeaders + image.declared_count * kSclHeader;
  for (std::size_t i = 0; i < image.declared_count; ++i) {
    const std::size_t at = kSclHeaders + i * kSclHeader;
    if (at + kSclHeader > head.size()) break;  // the headers run past the image
    const auto header = head.subspan(at, kSclHeader);
    set_damage(add_file(image, header, header[13], data), size);
    data += std::uint64_t{header[13]} * kSector;
  }
  return image;
}

bool is_scl(std::span<const std::uint8_t> head) {
  return head.size() > kSclCount &&
         std::memcmp(head.data(), kSclSignature.data(), kSclSignature.size()) == 0;
}

bool is_trd(std::span<const std::uint8_t> head) {
  return head.size() >= kTrdHead && head[kTrdMark] == kTrdMarkValue;
}

// Tells apart files whose shown names are the same: the second is "#2", ...
// The names seen are counted in a table made once for the image (at most
// 255 files, so a table of twice as many slots is never full), keyed by the
// names where they stand in `files`.
void number_duplicates(DiskImage& image) {
  struct Seen {
    std::string_view name;
    unsigned count = 0;
  };
  std::size_t slots = 16;
  while (slots < 2 * image.files.size()) slots *= 2;
  std::vector<Seen> table(slots);
  for (ImageFile& f : image.files) {
    // FNV-1a over the name's bytes.
    std::uint32_t hash = 2166136261u;
    for (const char c : f.shown) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    std::size_t at = hash & (slots - 1);
    while (table[at].count != 0 && table[at].name != f.shown) at = (at + 1) & (slots - 1);
    table[at].name = f.shown;
    const unsigned same = ++table[at].count;
    // path_name is `shown` already; "#" and the count (at most 3 digits)
    // are written behind it in place.
    if (same > 1) {
      const std::size_t end = f.path_name.size();
      f.path_name.resize(end + 4);
      char* at_end = f.path_name.data() + end;
      *at_end = '#';
      f.path_name.resize(static_cast<std::size_t>(std::to_chars(at_end + 1, at_end + 4, same).ptr -
                                                  f.path_name.data()));
    }
  }
}

// Where an SCL's sectors end: behind the headers the count declares and all
// the files' sectors. The sum follows.
std::uint64_t scl_data_end(const DiskImage& image) {
  std::uint64_t end = kSclHeaders + std::uint64_t{image.declared_count} * kSclHeader;
  for (const ImageFile& f : image.files) end += std::uint64_t{f.sectors} * kSector;
  return end;
}

// The sum over the first `end` bytes against the 4 bytes behind them.
SclSum sum_of(std::span<const std::uint8_t> bytes, std::uint64_t end) {
  if (bytes.size() < end + 4) return SclSum::Missing;
  std::uint32_t sum = 0;
  std::size_t i = 0;
  // In blocks of 256 bytes, each summed in sixteen 16-bit lanes (lane j
  // takes bytes j, j + 16, ...: at most 16 * 255, so it cannot overflow),
  // which the compiler adds sixteen at a time; the lanes go to the sum after
  // each block. (The sum wraps at 2^32 in any order.)
  constexpr std::size_t kLanes = 16, kBlock = 256;
  for (; end - i >= kBlock; i += kBlock) {
    std::array<std::uint16_t, kLanes> lanes{};
    for (std::size_t k = 0; k < kBlock; k += kLanes) {
      for (std::size_t j = 0; j < kLanes; ++j)
        lanes[j] = static_cast<std::uint16_t>(lanes[j] + bytes[i + k + j]);
    }
    for (const std::uint16_t lane : lanes) sum += lane;
  }
  for (; i < end; ++i) sum += bytes[i];
  return sum == files::le32(bytes, static_cast<std::size_t>(end)) ? SclSum::Right : SclSum::Wrong;
}

// How much of an image of `size` bytes the first read takes: the
// catalogue; but for the contents of an image no longer than the farthest a
// TRD catalogue can point, the whole file in one read (what lies beyond the
// catalogue's extent is dropped after).
std::size_t first_read(std::int64_t size, bool whole) {
  if (!whole || static_cast<std::uint64_t>(size) > kTrdFarthest) return kHead;
  return std::max(kHead, static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
}

// The catalogue in the first bytes of a file of `size` bytes, if it is an
// image. A TRD whose first file is called "SINCLAIR" starts like an SCL. A
// disk is kept in whole sectors, while an SCL is 13 + 14 * count + 256 *
// sectors bytes long, never a multiple of 256: the length tells the two apart.
std::optional<DiskImage> read_catalogue(std::span<const std::uint8_t> head, std::int64_t size) {
  const bool scl = is_scl(head);
  if (is_trd(head) && (!scl || static_cast<std::uint64_t>(size) % kSector == 0)) {
    return read_trd(head, size);
  }
  if (scl) return read_scl(head, size);
  return std::nullopt;
}

// Everything the catalogue points into (SCL: and the sum behind it), as far
// as the image goes.
std::uint64_t contents_extent(const DiskImage& image) {
  std::uint64_t extent = 0;
  if (image.kind == ImageKind::Scl) {
    extent = scl_data_end(image) + 4;
  } else {
    for (const ImageFile& f : image.files) {
      extent = std::max(extent, f.data_offset + std::uint64_t{f.sectors} * kSector);
    }
  }
  return std::min(extent, static_cast<std::uint64_t>(image.size));
}

// The image's contents into image.bytes: the first bytes `buf`, already read,
// cut to the catalogue's extent or with the rest read behind them; for SCL
// the sum weighed.
files::Status read_contents(files::File& file, const std::string& path, ImageBytes buf,
                            DiskImage& image) {
  const std::uint64_t extent = contents_extent(image);
  if (extent > buf.size()) {
    // The first bytes copied over whole, the rest read behind them.
    const std::size_t have = buf.size();
    ImageBytes all(static_cast<std::size_t>(extent));
    std::memcpy(all.data(), buf.data(), have);
    buf = std::move(all);
    auto rest = file.read_some(std::span(buf).subspan(have));
    if (!rest) return rest.error();
    // A file that shrank since its length was taken.
    if (*rest < buf.size() - have)
      return files::RunError{files::ErrorCode::ReadPastEnd, "read " + path};
  } else {
    buf.resize(static_cast<std::size_t>(extent));
  }
  image.bytes = std::move(buf);
  if (image.kind == ImageKind::Scl) {
    image.sum = image.missing() > 0 ? SclSum::Missing : sum_of(image.bytes, scl_data_end(image));
  }
  return files::Ok{};
}

// The catalogue of the image at `path`; with `whole`, its contents too.
files::Result<std::optional<DiskImage>> read_image(files::Sys& sys, const std::string& path,
                                                   bool whole) {
  // Only a regular file is opened: opening a device or a FIFO can have effects
  // of its own.
  struct stat st {};
  if (sys.stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::optional<DiskImage>{};
  }
  auto file = files::File::open_read(sys, path);
  if (!file) return file.error();
  // The length of the file opened (a fresh descriptor reads from the start).
  auto info = file->info();
  if (!info) return info.error();
  const std::int64_t size = info->size;
  ImageBytes buf(first_read(size, whole));
  auto got = file->read_some(buf);
  if (!got) return got.error();
  buf.resize(*got);

  std::optional<DiskImage> image = read_catalogue(buf, size);
  if (image && whole) {
    if (auto read = read_contents(*file, path, std::move(buf), *image); !read) return read.error();
  }
  if (auto closed = file->close(); !closed) return closed.error();
  if (image) number_duplicates(*image);
  return image;
}

}  // namespace

bool has_image_name(std::string_view path) {
  return files::ends_with_any_case(path, ".trd") || files::ends_with_any_case(path, ".scl");
}

files::Result<std::optional<DiskImage>> read_disk_image(files::Sys& sys, const std::string& path) {
  return read_image(sys, path, false);
}

files::Result<std::optional<DiskImage>> load_disk_image(files::Sys& sys, const std::string& path) {
  return read_image(sys, path, true);
}

std::span<const std::uint8_t> image_file_data(const DiskImage& image, const ImageFile& f) {
  return std::span<const std::uint8_t>(image.bytes)
      .subspan(static_cast<std::size_t>(f.data_offset), std::size_t{f.sectors} * kSector);
}

std::vector<std::uint8_t> image_file_bytes(const DiskImage& image, const ImageFile& f) {
  const auto header = hobeta_header(f);
  const auto data = image_file_data(image, f);
  // Built by appending, not by zeroing room first and copying over it.
  std::vector<std::uint8_t> bytes;
  bytes.reserve(header.size() + data.size());
  bytes.insert(bytes.end(), header.begin(), header.end());
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

std::array<std::uint8_t, kHobetaHeader> hobeta_header(const ImageFile& f) {
  return tape::to_bytes(beta_header(f));
}

BETAHEADER beta_header(const ImageFile& f) {
  BETAHEADER h;
  h.FNAME = f.name;
  h.FTYPE = f.type;
  h.STADR.set(f.start);
  h.FLENGTH.set(f.length);
  h.NULLB = 0;
  h.NSECT = f.sectors;
  // The checksum from the catalogue's values, not read back from the bytes
  // just written (which would wait for them to land).
  unsigned sum = f.type + (f.start & 0xFFu) + (f.start >> 8) + (f.length & 0xFFu) +
                 (f.length >> 8) + f.sectors;
  for (const std::uint8_t b : f.name) sum += b;
  h.CW.set(beta_checksum_of_sum(sum));
  return h;
}

std::optional<ImageMember> find_image_member(files::Sys& sys, const std::string& path) {
  // A TR-DOS name may itself hold a "/", so every folder part is tried, the
  // longest first.
  for (std::size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
       slash = path.rfind('/', slash - 1)) {
    std::string image_path = path.substr(0, slash);
    if (!has_image_name(image_path)) continue;
    auto image = load_disk_image(sys, image_path);
    if (!image || !*image) continue;
    const std::string_view name = std::string_view(path).substr(slash + 1);
    const auto& files = (*image)->files;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (files[i].path_name == name) {
        return ImageMember{std::move(image_path), std::move(**image), i};
      }
    }
  }
  return std::nullopt;
}

}  // namespace trdos
