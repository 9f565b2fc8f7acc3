// TR-DOS disk images as a source of files: the catalogue of a TRD or SCL
// image, and one of its files as the bytes of a Hobeta file.
//
// TRD is a raw disk: 256-byte sectors, 16 to a track, the tracks of both sides
// interleaved (track 2t is side 0 of cylinder t, 2t + 1 side 1). The catalogue
// is the first 8 sectors (128 entries of 16 bytes):
//   0  8  name, blank-padded        11  2  length (little-endian)
//   8  1  type letter               13  1  sectors
//   9  2  start (little-endian)     14  1  first sector (0..15)
//                                   15  1  first track
// A first name byte of 0 ends the catalogue; 1 marks a deleted file. A file's
// data starts at byte (first track * 16 + first sector) * 256. Sector 9 (bytes
// 0x800..0x8FF) describes the disk: 0xE5 free sectors (word), 0xE7 the TR-DOS
// mark 0x10, 0xF5 the 8-byte label. Images shorter than the 640 KB disk are
// read as far as they go.
//
// SCL is a packed list: "SINCLAIR", a file count, that many 14-byte headers
// (the catalogue entry without first sector and track), then every file's
// sectors in header order, then a 32-bit little-endian sum of all the bytes
// before it.
//
// Nothing in an image is trusted: every offset, count and sector is checked
// against the image's length before it is used, and nothing is read outside
// the image. Images are opened read-only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/file.h"
#include "files/result.h"
#include "trdos/beta.h"

namespace trdos {

// A vector of bytes whose new elements are left as they are, not zeroed:
// room made for a read is filled by the read (a full disk image is 640 KiB,
// which zeroing would touch once more for nothing).
template <class T>
struct UninitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <class U>
  explicit UninitAllocator(const UninitAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using ImageBytes = std::vector<std::uint8_t, UninitAllocator<std::uint8_t>>;

enum class ImageKind { Trd, Scl };

// Why a file cannot be taken at all, before its header is looked at.
enum class Damage {
  None,
  SectorsOutside,  // a file of an image whose sectors lie outside the image
  HeaderCutShort,  // a file shorter than the 17 bytes of a header (ShortSource::Refused)
};

// One file of an image, as its catalogue entry gives it.
struct ImageFile {
  std::array<std::uint8_t, 8> name{};  // as stored, blank-padded
  std::uint8_t type = 0;
  std::uint16_t start = 0;
  std::uint16_t length = 0;
  std::uint8_t sectors = 0;
  std::uint64_t data_offset = 0;  // byte offset of the file's first sector in the image
  // The name without trailing blanks, "." and the type letter ("boot.B");
  // a byte outside printable ASCII shows as "?".
  std::string shown;
  // How a path names this file inside the image: `shown`, and for the nth
  // file with the same `shown` (n >= 2) "#n" behind it ("boot.B#2").
  std::string path_name;
  // None when the file can be read; SectorsOutside when it cannot.
  Damage damage = Damage::None;
};

enum class SclSum { Right, Wrong, Missing };

struct DiskImage {
  ImageKind kind = ImageKind::Trd;
  std::int64_t size = 0;  // of the image file, in bytes
  // In catalogue order; deleted entries and everything behind the end of the
  // catalogue are left out.
  std::vector<ImageFile> files;
  // TRD: the disk label (trailing blanks dropped, shown like a name) and the
  // free sectors the disk records.
  std::string label;
  std::uint16_t free_sectors = 0;
  // SCL: the file count the image declares; `files` holds fewer when their
  // headers run past the image (missing() of them).
  unsigned declared_count = 0;
  // load_disk_image only: the image's bytes from its start to the end of the
  // last file's sectors (SCL: and the trailing sum), as far as the image
  // goes; and for SCL the trailing sum checked over them.
  ImageBytes bytes;
  SclSum sum = SclSum::Missing;

  // The files the catalogue promises that the image holds no header for.
  std::size_t missing() const {
    return kind == ImageKind::Scl && files.size() < declared_count ? declared_count - files.size()
                                                                   : 0;
  }
};

// True when `path` ends in ".trd" or ".scl", in any case. Only such files
// are looked into as images.
bool has_image_name(std::string_view path);

// Reads the catalogue of the image at `path`. A regular file that is an SCL
// (it starts with "SINCLAIR") or a TRD (the TR-DOS mark in sector 9) gives its
// DiskImage; any other file, of whatever name, gives std::nullopt. A failed
// open or read gives its RunError.
files::Result<std::optional<DiskImage>> read_disk_image(files::Sys& sys, const std::string& path);

// read_disk_image, and the image's contents with it (DiskImage::bytes, and
// for SCL its sum), in one pass over the file: whatever is then asked of the
// image (image_file_bytes) reads nothing more. At most the bytes its
// catalogue points into are read (for SCL some 16 MiB at most), or a file
// no longer than the farthest sector a TRD can name (1.1 MB) whole, in one
// read; only the catalogue's extent is kept.
files::Result<std::optional<DiskImage>> load_disk_image(files::Sys& sys, const std::string& path);

// The Hobeta bytes of one file of an image from load_disk_image: the
// 17-byte header (hobeta_header), then the
// file's sectors * 256 bytes. Precondition: `file` is one of image.files and
// its damage is empty.
std::vector<std::uint8_t> image_file_bytes(const DiskImage& image, const ImageFile& file);
// The same file's sectors where they lie in image.bytes, without a copy
// (what follows hobeta_header(file) in image_file_bytes). Same precondition.
std::span<const std::uint8_t> image_file_data(const DiskImage& image, const ImageFile& file);

// The 17-byte Hobeta header of one file: name, type, start, length, 0,
// sectors and the checksum of those 15 bytes.
std::array<std::uint8_t, sizeof(BETAHEADER)> hobeta_header(const ImageFile& file);
// The same header as the record (its CW the checksum of the rest).
BETAHEADER beta_header(const ImageFile& file);

// A path of the form "<image path>/<path_name>", as the picker returns it for
// a file inside an image.
struct ImageMember {
  std::string image;      // the image's path
  DiskImage catalogue;    // from load_disk_image
  std::size_t index = 0;  // into catalogue.files
};

// Resolves `path` as a file inside an image: some folder part of it is a
// file with an image name that reads as an image, and the rest is one of its
// files' path_name. The image is loaded (load_disk_image), so the member's
// bytes come with it. Anything else (a plain file, a missing one, an unreadable
// image) gives std::nullopt, and the caller treats the path as a plain file.
std::optional<ImageMember> find_image_member(files::Sys& sys, const std::string& path);

}  // namespace trdos
