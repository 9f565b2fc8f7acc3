/*
 * Builds TRD and SCL images in memory from Hobeta files, and reads images on disk back through the
 * trdos loader. Both builders copy a file's descriptor from its header and take its body from one
 * helper that fits the data to the header's sector count, so catalogue and data stay in step. The
 * builders check nothing: each file must have at least 15 bytes.
 */
#include "support/disk_images.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tape_test {

namespace {

constexpr std::size_t kSector = 256;

// The count is a single byte, so a file has at most 255 sectors; input too short to hold it counts
// as none.
std::size_t sectors_of(const Bytes& hobeta) {
  return hobeta.size() > 14 ? hobeta[14] : 0;
}

// The file's data sectors, cut or padded to what its header says.
Bytes sectors(const Bytes& hobeta) {
  Bytes data(sectors_of(hobeta) * kSector, 0);
  if (hobeta.size() > 17) {
    std::copy_n(hobeta.begin() + 17, std::min(data.size(), hobeta.size() - 17), data.begin());
  }
  return data;
}

}  // namespace

Bytes trd_image(const std::vector<Bytes>& files, std::string_view label, std::size_t size) {
  Bytes disk(kTrdDisk, 0);
  // Counts sectors from the start of the disk. The files may take at most 2544 sectors together,
  // the disk's 2560 less track 0.
  std::size_t next = 16;  // the first sector behind track 0
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Bytes& f = files[i];
    std::uint8_t* entry = disk.data() + trd_entry(i);
    std::copy_n(f.begin(), 13, entry);  // name, type, start, length
    entry[13] = f[14];
    entry[14] = static_cast<std::uint8_t>(next % 16);
    entry[15] = static_cast<std::uint8_t>(next / 16);
    const Bytes data = sectors(f);
    std::copy(data.begin(), data.end(), disk.begin() + static_cast<std::ptrdiff_t>(next * kSector));
    // With files of 3 and 20 sectors, the second starts at 19 (track 1, sector 3) and next ends at
    // 39, leaving 2521 free, stored as 0xD9, 0x09.
    next += sectors_of(f);
  }
  std::uint8_t* info = disk.data() + 8 * kSector;
  const std::size_t free_sectors = 2560 - next;
  info[0xE1] = static_cast<std::uint8_t>(next % 16);
  info[0xE2] = static_cast<std::uint8_t>(next / 16);
  info[0xE3] = 0x16;  // 80 tracks, two sides
  info[0xE4] = static_cast<std::uint8_t>(files.size());
  info[0xE5] = static_cast<std::uint8_t>(free_sectors & 0xFF);
  info[0xE6] = static_cast<std::uint8_t>(free_sectors >> 8);
  info[0xE7] = 0x10;  // TR-DOS
  std::fill_n(info + 0xEA, 9, ' ');
  for (std::size_t i = 0; i < 8; ++i)
    info[0xF5 + i] = i < label.size() ? static_cast<std::uint8_t>(label[i]) : ' ';
  // Cutting comes last because the steps above write at offsets that need the whole disk.
  disk.resize(size, 0);
  return disk;
}

Bytes scl_image(const std::vector<Bytes>& files) {
  const std::string_view signature = "SINCLAIR";
  Bytes scl(signature.begin(), signature.end());
  scl.push_back(static_cast<std::uint8_t>(files.size()));
  for (const Bytes& f : files) {
    scl.insert(scl.end(), f.begin(), f.begin() + 13);
    scl.push_back(f[14]);
  }
  for (const Bytes& f : files) {
    const Bytes data = sectors(f);
    scl.insert(scl.end(), data.begin(), data.end());
  }
  // Makes room for the sum, since fix_scl_sum overwrites the last four bytes and leaves them out
  // of the adding.
  scl.resize(scl.size() + 4, 0);
  fix_scl_sum(scl);
  return scl;
}

void fix_scl_sum(Bytes& scl) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 4 < scl.size(); ++i) sum += scl[i];
  // Low byte first: a sum of 0x0312 is stored as 12 03 00 00.
  for (std::size_t i = 0; i < 4; ++i)
    scl[scl.size() - 4 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
}

Bytes as_stored(const Bytes& hobeta) {
  Bytes out(hobeta.begin(), hobeta.begin() + 17);
  const Bytes data = sectors(hobeta);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes image_file(const std::string& path, const trdos::ImageFile& f) {
  auto image = trdos::load_disk_image(files::posix_sys(), path);
  if (!image.ok() || !*image) {
    ADD_FAILURE() << path << " does not load as an image";
    return {};
  }
  for (const trdos::ImageFile& file : (*image)->files) {
    // If a name occurs twice, the first entry wins.
    if (file.path_name == f.path_name) return trdos::image_file_bytes(**image, file);
  }
  ADD_FAILURE() << path << " has no " << f.path_name;
  return {};
}

trdos::SclSum scl_sum(const std::string& path) {
  auto image = trdos::load_disk_image(files::posix_sys(), path);
  if (!image.ok() || !*image) {
    ADD_FAILURE() << path << " does not load as an image";
    return trdos::SclSum::Missing;
  }
  return (*image)->sum;
}

}  // namespace tape_test
