/*
 * Tells a user who gave a file to the wrong command which command reads it. The disk image and
 * TR-DOS checks open the path through `sys` and return a whole sentence; the tape check judges
 * bytes its caller already has, and its layout name then goes to tape_image_hint for the wording.
 * A tape name settles the matter in trdos_file_hint, while a valid TR-DOS header settles it in
 * tape_image_kind.
 */
#include "cli/wrong_kind.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "files/printable.h"
#include "tape/formats.h"
#include "tape/layout.h"
#include "trdos/beta.h"
#include "trdos/disk_image.h"

namespace cli {

std::optional<std::string> disk_image_hint(files::Sys& sys, const std::string& path) {
  if (!trdos::has_image_name(path)) return std::nullopt;
  auto image = trdos::read_disk_image(sys, path);
  // Both layers must hold a value before the double dereference below.
  if (!image || !*image) return std::nullopt;
  const std::string shown = files::printable(path);
  return shown + ((*image)->kind == trdos::ImageKind::Trd ? " is a TRD" : " is an SCL") +
         " disk image, not a tape image: zxreel info " + shown + " lists its files";
}

std::optional<std::string> trdos_file_hint(files::Sys& sys, const std::string& path) {
  if (tape::has_tape_name(path)) return std::nullopt;
  auto opened = files::File::open_read(sys, path);
  if (!opened) return std::nullopt;
  std::array<std::uint8_t, sizeof(trdos::BETAHEADER)> first{};
  auto got = opened->read_at(0, first);
  // The size test keeps a short file's zero-filled remainder from being judged as header bytes.
  if (!got || *got != first.size() ||
      !trdos::beta_accepted(tape::from_bytes<trdos::BETAHEADER>(std::span(first)))) {
    return std::nullopt;
  }
  const std::string shown = files::printable(path);
  return shown + " is a TR-DOS file, not a tape image: zxreel info " + shown + " describes it";
}

std::optional<std::string_view> tape_image_kind(std::string_view path,
                                                std::span<const std::uint8_t> first) {
  // The length test comes first because first<N>() on a shorter span is undefined.
  if (first.size() >= sizeof(trdos::BETAHEADER) &&
      trdos::beta_accepted(
          tape::from_bytes<trdos::BETAHEADER>(first.first<sizeof(trdos::BETAHEADER)>()))) {
    return std::nullopt;
  }
  // The signature's first 8 bytes, "ZXTape!" 0x1A: any version is a TZX tape.
  const auto signature = tape::kTzxLayout.signature.first(8);
  if (first.size() >= signature.size() &&
      std::equal(signature.begin(), signature.end(), first.begin())) {
    return tape::kTzxLayout.name;
  }
  // The name decides only after the bytes: a game.tap opening with the TZX signature has already
  // returned.
  if (tape::has_tape_name(path)) return tape::layout_for(path).name;
  return std::nullopt;
}

std::string tape_image_hint(std::string_view path, std::string_view layout) {
  const std::string shown = files::printable(path);
  return "a " + std::string(layout) + " tape image, not a TR-DOS file: zxreel list " + shown +
         " shows what it holds";
}

}  // namespace cli
