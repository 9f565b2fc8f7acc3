// TR-DOS disk images made to order from Hobeta files, for the tests of
// everything that reads images.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/tape_test_support.h"
#include "trdos/disk_image.h"

namespace tape_test {

// The size of a whole 80-track, two-sided TRD disk.
inline constexpr std::size_t kTrdDisk = 655360;

// A TRD image whose catalogue lists `files` in order, each a Hobeta file
// whose data is laid out behind the previous one from track 1, sector 0, in
// as many sectors as its header says (short data padded with zeros). Sector 9
// is filled in as TR-DOS formats an 80-track two-sided disk (mark 0x10, free
// sectors, label). The image is `size` bytes long: less than kTrdDisk cuts it.
Bytes trd_image(const std::vector<Bytes>& files, std::string_view label = "zxreel",
                std::size_t size = kTrdDisk);
// Where catalogue entry `i` starts in a TRD image.
constexpr std::size_t trd_entry(std::size_t i) {
  return 16 * i;
}

// An SCL image of `files` in order, with its trailing sum right.
Bytes scl_image(const std::vector<Bytes>& files);
// Where the header of file `i` starts in an SCL image.
constexpr std::size_t scl_header(std::size_t i) {
  return 9 + 14 * i;
}
// Puts the trailing sum of an SCL image right again after a change.
void fix_scl_sum(Bytes& scl);

// The Hobeta bytes of file `f` of the image at `path`, as an add takes them
// (trdos::image_file_bytes of the image loaded whole); empty, with a test
// failure, when the image does not load.
Bytes image_file(const std::string& path, const trdos::ImageFile& f);

// The trailing sum of the SCL image at `path`, as loading it finds it.
trdos::SclSum scl_sum(const std::string& path);

// A Hobeta file as an image gives it back: its header, then its data padded
// with zeros to the sectors the header gives.
Bytes as_stored(const Bytes& hobeta);

}  // namespace tape_test
