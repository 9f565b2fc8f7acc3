#include "trdos/reel.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>

#include "tape/formats.h"

namespace trdos {

namespace {

// TZX 0x32: the block's length word, a count, then each text as its type,
// its length byte and its characters (at most 255).
void archive_block(std::vector<std::uint8_t>& out, const TzxInfo& info) {
  std::vector<std::uint8_t> body;
  const std::pair<std::uint8_t, const std::string*> texts[] = {{0x00, &info.title},
                                                               {0xFF, &info.comment}};
  body.push_back(0);
  for (const auto& [type, text] : texts) {
    if (text->empty()) continue;
    const std::size_t n = std::min<std::size_t>(255, text->size());
    body.push_back(type);
    body.push_back(static_cast<std::uint8_t>(n));
    body.insert(body.end(), text->begin(), text->begin() + static_cast<std::ptrdiff_t>(n));
    ++body[0];
  }
  if (body[0] == 0) return;
  out.push_back(0x32);
  files::push_le16(out, static_cast<std::uint16_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
}

// TZX 0x33: a count, then type, ID and how the tape does on it: computers
// (type 0), the 48K Spectrum (ID 1) it does not run on (3), the 128K (ID 3)
// whose features it uses (1).
void hardware_block(std::vector<std::uint8_t>& out) {
  out.insert(out.end(), {0x33, 2, 0x00, 0x01, 0x03, 0x00, 0x03, 0x01});
}

}  // namespace

Reel make_reel(std::span<const trdos::Source> sources, const tape::Layout& layout,
               const TzxInfo& info) {
  Reel reel;
  reel.bytes.assign(layout.signature.begin(), layout.signature.end());
  if (layout.block_ids) {
    archive_block(reel.bytes, info);
    if (info.needs_128k) hardware_block(reel.bytes);
  }
  std::vector<std::uint8_t> entry;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const trdos::Source& s = sources[i];
    const trdos::SourceCheck check = trdos::check_source(s);
    if (check.verdict != trdos::SourceCheck::Verdict::Taken) {
      reel.refused.emplace_back(i, check.verdict);
      continue;
    }
    tape::TAPEHEADER record = check.record;
    if (check.autostart) {
      record.BG.STADR.set(*check.autostart);
      record.CB = tape::header_checksum(record);
    }
    const std::size_t fl = record.FL.get();
    layout.encode_entry(
        record, std::span<const std::uint8_t>(s.bytes).subspan(sizeof(trdos::BETAHEADER), fl),
        false, entry);
    reel.bytes.insert(reel.bytes.end(), entry.begin(), entry.end());
    ++reel.entries;
  }
  if (reel.entries == 0 && !layout.block_ids) reel.bytes.clear();
  return reel;
}

files::Result<Put> put_whole(files::Sys& sys, const std::string& path,
                             std::span<const std::uint8_t> bytes, bool replace) {
  // One name per call, also for calls of one process at once (convert's
  // jobs, two images of the same name from different folders).
  static std::atomic<unsigned> calls{0};
  const std::string temporary =
      path + ".zxreel-" + std::to_string(::getpid()) + "-" + std::to_string(calls++) + ".tmp";
  const auto gone = [&] { (void)files::remove_file(sys, temporary); };
  {
    auto file = files::File::open_with(sys, temporary, O_WRONLY | O_CREAT | O_EXCL, 0666, "create");
    if (!file) {
      // Said of the tape: the temporary name is nothing the user gave.
      files::RunError e = file.error();
      e.place = "create " + path;
      return e;
    }
    if (auto w = file->write(bytes); !w) {
      gone();
      return w.error();
    }
    if (auto f = file->sync(); !f) {
      gone();
      return f.error();
    }
    if (auto c = file->close(); !c) {
      gone();
      return c.error();
    }
  }
  // link refuses to replace a file, rename replaces it; either way the name
  // leads to the whole tape or to what was there before. (link is not among
  // Sys's calls: nothing tests its failure apart from errno.)
  const int done = replace ? sys.rename(temporary.c_str(), path.c_str())
                           : ::link(temporary.c_str(), path.c_str());
  const int err = errno;
  if (done != 0) {
    gone();
    if (!replace && err == EEXIST) return Put::Exists;
    return files::RunError{files::error_code_for(sys, err, path), "create " + path};
  }
  if (!replace) gone();
  if (auto synced = files::sync_folder_of(sys, path); !synced) {
    return synced.error();
  }
  return Put::Written;
}

}  // namespace trdos
