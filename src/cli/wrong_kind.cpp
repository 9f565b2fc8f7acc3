#include "cli/wrong_kind.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "files/printable.h"
#include "tape/beta.h"
#include "tape/disk_image.h"
#include "tape/formats.h"
#include "tape/layout.h"

namespace cli {

namespace {

bool ends_with_any_case(std::string_view path, std::string_view suffix) {
  if (path.size() < suffix.size()) return false;
  const std::string_view tail = path.substr(path.size() - suffix.size());
  return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

}  // namespace

std::optional<std::string> disk_image_hint(files::Sys& sys, const std::string& path) {
  if (!tape::has_image_name(path)) return std::nullopt;
  auto image = tape::read_disk_image(sys, path);
  if (!image || !*image) return std::nullopt;
  const std::string shown = files::printable(path);
  return shown + " is a " + ((*image)->kind == tape::ImageKind::Trd ? "TRD" : "SCL") +
         " disk image, not a tape image: zxreel info " + shown + " lists its files";
}

std::optional<std::string_view> tape_image_kind(std::string_view path,
                                                std::span<const std::uint8_t> first) {
  if (first.size() >= sizeof(tape::BETAHEADER) &&
      tape::beta_accepted(tape::from_bytes<tape::BETAHEADER>(first.first<17>()))) {
    return std::nullopt;
  }
  // The signature's first 8 bytes, "ZXTape!" 0x1A: any version is a TZX tape.
  const auto signature = tape::kTzxLayout.signature.first(8);
  if (first.size() >= signature.size() &&
      std::equal(signature.begin(), signature.end(), first.begin())) {
    return tape::kTzxLayout.name;
  }
  if (ends_with_any_case(path, ".spc")) return tape::kSpcLayout.name;
  const tape::Layout& layout = tape::layout_for(path);
  if (&layout != &tape::kSpcLayout) return layout.name;
  return std::nullopt;
}

std::string tape_image_hint(std::string_view path, std::string_view layout) {
  const std::string shown = files::printable(path);
  return "a " + std::string(layout) + " tape image, not a TR-DOS file: zxreel list " + shown +
         " shows what it holds";
}

}  // namespace cli
