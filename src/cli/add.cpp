#include "cli/add.h"

#include <optional>
#include <string_view>
#include <utility>

#include "cli/image_report.h"
#include "files/disk_image.h"
#include "files/printable.h"
#include "files/result.h"
#include "tape/formats.h"
#include "tape/session.h"
#include "tape/source.h"

namespace cli {

namespace {

// A row-9 line without its padding, fit for a terminal.
std::string message(std::string_view line) {
  const auto end = line.find_last_not_of(' ');
  return files::printable(line.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

void report(std::ostream& err, const files::RunError& error) {
  files::RunError shown = error;
  shown.place = files::printable(error.place);
  err << "zxreel: " << files::format_report(shown) << '\n';
}

// "boot.$b: added Program "boot      " 146 bytes, autostart line 10"
void added(std::ostream& out, const std::string& path, const tape::TAPEHEADER& r) {
  out << files::printable(path) << ": added " << (r.FTYPE == 0 ? "Program" : "Bytes") << " \""
      << files::printable_name(r.FNAME) << "\" " << r.FLENGTH.get() << " bytes, ";
  if (r.FTYPE != 0) {
    out << "start " << r.STADR.get() << '\n';
  } else if (r.STADR.get() == 0xFFFF) {
    out << "no autostart\n";
  } else {
    out << "autostart line " << r.STADR.get() << '\n';
  }
}

// The image at `path`, catalogue and contents read at once, when it names a
// disk image. One that cannot be read is left to read_source, which reports
// the failure.
std::optional<files::DiskImage> image_at(files::Sys& sys, const std::string& path) {
  if (!files::has_image_name(path)) return std::nullopt;
  auto image = files::load_disk_image(sys, path);
  if (!image) return std::nullopt;
  return std::move(*image);
}

}  // namespace

int add(files::Sys& sys, const std::string& tape, const std::vector<std::string>& paths,
        bool autostart, std::ostream& out, std::ostream& err) {
  auto session = tape::Session::open(sys, tape);
  if (!session) {
    report(err, session.error());
    return static_cast<int>(session.error().code);
  }
  if (session->busy() || session->foreign()) {
    err << "zxreel: " << message(session->busy() ? session->busy_line() : session->foreign_line())
        << '\n';
    (void)session->finish();
    return 1;
  }
  if (!session->recovery_line().empty()) {
    err << "zxreel: " << message(session->recovery_line()) << '\n';
  }

  tape::FixedAutostart choice(autostart);
  int status = 0;
  // Appends one source; false stops the run.
  auto add_one = [&](const std::string& path, files::Result<tape::Source> source) {
    if (!source) {
      report(err, source.error());
      status = static_cast<int>(source.error().code);
      return false;
    }
    const tape::Appended appended = session->append(*source, choice);
    if (appended.kind == tape::Appended::Kind::Added) {
      added(out, path, appended.record);
      return true;
    }
    if (appended.kind == tape::Appended::Kind::Failed) {
      report(err, appended.error);
      status = static_cast<int>(appended.error.code);
      return false;
    }
    err << "zxreel: " << message(appended.line) << '\n';
    status = 1;
    return appended.kind != tape::Appended::Kind::Changed;
  };
  for (const std::string& path : paths) {
    // A disk image stands for all its files, in catalogue order.
    if (auto image = image_at(sys, path)) {
      // What the image promises and does not hold is said first; its files
      // with sectors outside it are refused one by one below.
      if (report_image(err, path, *image, false)) status = 1;
      bool go_on = true;
      for (const files::ImageFile& f : image->files) {
        const std::string member = path + "/" + f.path_name;
        go_on = add_one(member, tape::image_source(member, *image, f));
        if (!go_on) break;
      }
      if (!go_on) break;
      continue;
    }
    // A file too short for a header is refused like any other that is no
    // TR-DOS file, and the run goes on.
    if (!add_one(path, tape::read_source(sys, path, tape::ShortSource::Refused))) break;
  }

  // Whatever stopped the run, the entries added before it go to disk now.
  if (auto finished = session->finish(); !finished) {
    report(err, finished.error());
    if (status == 0 || status == 1) status = static_cast<int>(finished.error().code);
  }
  return status;
}

}  // namespace cli
