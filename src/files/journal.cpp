#include "files/journal.h"

#include <array>
#include <cstring>
#include <span>

namespace files {

namespace {

constexpr std::size_t kJournalSize = 40;
constexpr std::array<std::uint8_t, 8> kMagic = {'z', 'x', 'r', 'e', 'e', 'l', '-', 'j'};

void put64(std::uint8_t* at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t get64(const std::uint8_t* at) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= std::uint64_t{at[i]} << (8 * i);
  return v;
}

std::uint64_t fnv1a(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (const std::uint8_t b : bytes) {
    h ^= b;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

std::string journal_path(const std::string& path) {
  return path + "-journal";
}

Status write_journal(Sys& sys, const std::string& journal, const Journal& record) {
  std::array<std::uint8_t, kJournalSize> bytes{};
  std::memcpy(bytes.data(), kMagic.data(), kMagic.size());
  put64(bytes.data() + 8, record.device);
  put64(bytes.data() + 16, record.inode);
  put64(bytes.data() + 24, static_cast<std::uint64_t>(record.start));
  put64(bytes.data() + 32, fnv1a(std::span<const std::uint8_t>(bytes.data(), 32)));

  // Never through a name someone else put there: a symbolic link planted
  // under the journal's name would otherwise have its target emptied.
  auto file = File::create_new(sys, journal);
  if (!file) return file.error();
  if (auto put = file->write(bytes); !put) return put;
  if (auto synced = file->sync(); !synced) return synced;
  if (auto closed = file->close(); !closed) return closed;
  return sync_folder_of(sys, journal);
}

Result<std::optional<Journal>> read_journal(Sys& sys, const std::string& journal) {
  auto file = File::open_read_if_exists(sys, journal);
  if (!file) return file.error();
  if (!*file) return std::optional<Journal>();
  std::array<std::uint8_t, kJournalSize + 1> bytes{};
  auto got = (*file)->read_some(bytes);
  if (!got) return got.error();
  if (auto closed = (*file)->close(); !closed) return closed.error();

  Journal record;
  record.start = -1;
  const std::span<const std::uint8_t> data(bytes.data(), *got);
  if (data.size() == kJournalSize && std::memcmp(data.data(), kMagic.data(), kMagic.size()) == 0 &&
      get64(data.data() + 32) == fnv1a(data.first(32))) {
    record.device = get64(data.data() + 8);
    record.inode = get64(data.data() + 16);
    const auto start = get64(data.data() + 24);
    if (start <= static_cast<std::uint64_t>(INT64_MAX))
      record.start = static_cast<std::int64_t>(start);
  }
  return std::optional<Journal>(record);
}

}  // namespace files
