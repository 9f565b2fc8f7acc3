/*
 * Turns a path into an open tape file, with each refusal made before the file is opened for the
 * walk. An empty optional means that the reason is already on `err`; a RunError means that an open
 * or info call failed and nothing has been written.
 */
#include "cli/listed_tape.h"

#include <sys/stat.h>

#include "cli/wrong_kind.h"
#include "files/printable.h"

namespace cli {

files::Result<std::optional<ListedTape>> open_listed_tape(files::Sys& sys, const std::string& tape,
                                                          std::ostream& err) {
  struct stat st {};
  // A failed stat is not an error here: the path goes on to the checks below and then to the open,
  // which reports its own failure.
  if (sys.stat(tape.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    err << "zxreel: " << files::printable(tape) << " is not a tape image: it is "
        << files::kind_of(st.st_mode) << '\n';
    return std::optional<ListedTape>{};
  }
  auto hint = disk_image_hint(sys, tape);
  if (!hint) hint = trdos_file_hint(sys, tape);
  if (hint) {
    err << "zxreel: " << *hint << '\n';
    return std::optional<ListedTape>{};
  }
  auto opened = files::File::open_read(sys, tape);
  if (!opened) return opened.error();
  auto info = opened->info();
  if (!info) return info.error();
  return std::optional<ListedTape>(ListedTape{std::move(*opened), info->size});
}

bool lacks_signature(const tape::TapeWalker& walker, const std::string& tape, std::ostream& err) {
  // No problem, or one of another kind, gives false with nothing written, so the caller still has
  // to deal with the other kinds.
  if (!walker.problem() || walker.problem()->kind != tape::ReadProblem::Kind::BadSignature) {
    return false;
  }
  err << "zxreel: " << files::printable(tape) << " is not a " << tape::layout_for(tape).name
      << " tape image\n";
  return true;
}

}  // namespace cli
