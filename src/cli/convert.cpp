#include "cli/convert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "cli/messages.h"
#include "cli/tape_loaders.h"
#include "files/printable.h"
#include "tape/layout.h"
#include "trdos/disk_image.h"
#include "trdos/reel.h"
#include "trdos/source.h"
#include "trdos/tape_run.h"

namespace cli {

namespace {

// What became of one image.
struct Report {
  std::string image;
  std::string tape;  // its path; empty when none was made
  enum class Kind { Converted, Exists, NotImage, Failed } kind = Kind::Failed;
  std::string why;  // NotImage and Failed: in words (Failed: cli/messages.h)
  int code = 1;     // Failed: the exit status it asks for (1: the image unreadable)
  std::size_t entries = 0;
  std::size_t patched = 0;        // calls of TR-DOS patched
  std::vector<std::string> left;  // what stays as it is, and why
  bool needs_128k = false;
  std::size_t dropped = 0;  // bytes left off
};

std::string base_name(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The tape's name: the image's, its extension .trd or .scl replaced.
std::string tape_name(const std::string& image, const std::string& format) {
  std::string name = base_name(image);
  if (trdos::has_image_name(name)) name.erase(name.size() - 4);
  return name + "." + format;
}

// Why `path`, which is no disk image, is refused: a file that is missing, a
// folder or not readable is said as such, not as a file of another kind.
void refuse_not_image(files::Sys& sys, const std::string& path, Report& r) {
  auto opened = files::File::open_read(sys, path);
  std::uint8_t first[1];
  auto got = opened ? opened->read_some(first) : files::Result<std::size_t>(opened.error());
  if (!got) {
    r.why = failure_text(got.error());
    return;
  }
  r.kind = Report::Kind::NotImage;
  r.why = "is not a TRD or SCL disk image";
}

// The sources the tape of `image` holds, in tape order, as the run's plan
// has them; what the plan says and did goes into `r`.
std::vector<trdos::Source> tape_sources(files::Sys& sys, const std::string& path,
                                        const trdos::DiskImage& image, Report& r) {
  const auto origin = trdos::origin_of(sys, path);
  std::vector<trdos::Source> gathered;
  std::vector<trdos::InImage> where;
  for (const trdos::ImageFile& f : image.files) {
    gathered.push_back(trdos::image_source(path + "/" + f.path_name, image, f, origin));
    where.push_back({&image, &f});
  }
  const trdos::TapeRun run = trdos::plan_tape_run(gathered, where);
  const PlanWords words = run_words(run, gathered);
  r.left.insert(r.left.end(), words.err.begin(), words.err.end());
  std::vector<trdos::Source> on_tape;
  on_tape.reserve(run.pieces.size());
  for (const trdos::TapeRun::Piece& p : run.pieces) {
    if (auto made = trdos::piece_source(run, p, gathered)) {
      on_tape.push_back(std::move(*made));
    } else {
      on_tape.push_back(gathered[p.source]);
    }
  }
  r.patched = run.patched;
  r.dropped = run.left_off_bytes;
  r.needs_128k = run.pages_128k;
  return on_tape;
}

Report convert_one(files::Sys& sys, const std::string& path, const ConvertOptions& o) {
  Report r;
  r.image = path;
  auto loaded = trdos::load_disk_image(sys, path);
  if (!loaded) {
    // An image that cannot be read is refused as add refuses a FILE.
    r.why = failure_text(loaded.error());
    return r;
  }
  if (!*loaded) {
    refuse_not_image(sys, path, r);
    return r;
  }
  const trdos::DiskImage& image = **loaded;
  if (image.missing()) {
    r.left.push_back(files::printable(path) + ": " + std::to_string(image.missing()) +
                     " files the catalogue lists are not in the image");
  }
  const std::vector<trdos::Source> on_tape = tape_sources(sys, path, image, r);
  trdos::TzxInfo info;
  info.title = image.label.empty() ? base_name(path) : image.label;
  info.comment = "Made from " + base_name(path) + " by zxreel " + o.version;
  info.needs_128k = r.needs_128k;
  const trdos::Reel reel = trdos::make_reel(on_tape, tape::layout_for("t." + o.format), info);
  for (const auto& [i, why] : reel.refused) {
    r.left.push_back(files::printable(on_tape[i].FILENAME) + " " +
                     std::string(verdict_words(why, on_tape[i].damage)));
  }
  r.entries = reel.entries;
  r.tape = o.dir + "/" + tape_name(path, o.format);
  auto put = trdos::put_whole(sys, r.tape, reel.bytes, o.force);
  if (!put) {
    r.why = failure_text(put.error());
    r.code = tape_failure_status(put.error());
    r.tape.clear();
    return r;
  }
  r.kind = *put == trdos::Put::Written ? Report::Kind::Converted : Report::Kind::Exists;
  return r;
}

const char* kind_word(Report::Kind k) {
  switch (k) {
    case Report::Kind::Converted:
      return "converted";
    case Report::Kind::Exists:
      return "exists";
    case Report::Kind::NotImage:
      return "not an image";
    case Report::Kind::Failed:
      break;
  }
  return "failed";
}

// The report as JSON: an array of one object per image, each on a line of
// its own, written by the library (texts printable, as in the table).
void write_json(std::ostream& out, const std::vector<Report>& reports) {
  using Json = nlohmann::ordered_json;
  const char* gap = "[\n";
  for (const Report& r : reports) {
    Json j;
    j["image"] = files::printable(r.image);
    j["tape"] = r.tape.empty() ? Json(nullptr) : Json(files::printable(r.tape));
    j["outcome"] = kind_word(r.kind);
    if (!r.why.empty()) j["why"] = files::printable(r.why);
    j["entries"] = r.entries;
    j["calls_patched"] = r.patched;
    j["left"] = Json::array();
    for (const std::string& l : r.left) j["left"].push_back(files::printable(l));
    j["needs_128k"] = r.needs_128k;
    j["bytes_dropped"] = r.dropped;
    out << gap << j.dump(-1, ' ', false, Json::error_handler_t::replace);
    gap = ",\n";
  }
  out << "\n]\n";
}

void write_table(std::ostream& out, const std::vector<Report>& reports) {
  char line[512];
  std::snprintf(line, sizeof line, "%-11s %7s %7s %5s %4s %8s  %s\n", "outcome", "entries",
                "patched", "left", "128K", "dropped", "image -> tape");
  out << line;
  for (const Report& r : reports) {
    std::snprintf(line, sizeof line, "%-11s %7zu %7zu %5zu %4s %8zu  ", kind_word(r.kind),
                  r.entries, r.patched, r.left.size(), r.needs_128k ? "yes" : "no", r.dropped);
    out << line << files::printable(r.image);
    if (!r.tape.empty()) out << " -> " << files::printable(r.tape);
    out << '\n';
  }
  for (const Report& r : reports) {
    if (r.kind == Report::Kind::NotImage) out << files::printable(r.image) << ": " << r.why << '\n';
    for (const std::string& l : r.left) out << l << '\n';
  }
}

// Makes the folder the tapes go to where it is not there yet, with the
// folders on the way (as mkdir -p does).
std::optional<files::RunError> make_folder(files::Sys& sys, const std::string& dir) {
  for (std::size_t at = dir.find('/', 1);; at = dir.find('/', at + 1)) {
    const std::string part = dir.substr(0, at);
    struct stat st {};
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      return files::run_error(sys, errno, "create", part);
    }
    if (at == std::string::npos) {
      if (sys.stat(part.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        return files::run_error(sys, ENOTDIR, "create", part);
      }
      return std::nullopt;
    }
  }
}

}  // namespace

int convert(files::Sys& sys, const std::vector<std::string>& images, const ConvertOptions& options,
            std::ostream& out, std::ostream& err) {
  if (auto failed = make_folder(sys, options.dir)) {
    err << "zxreel: " << failure_text(*failed) << '\n';
    return tape_failure_status(*failed);
  }
  std::vector<Report> reports(images.size());
  unsigned jobs = options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, images.size()));
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::mutex progress;
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  const auto work = [&] {
    for (std::size_t i; (i = next++) < images.size();) {
      reports[i] = convert_one(sys, images[i], options);
      const std::size_t n = ++done;
      if (terminal) {
        const std::lock_guard lock(progress);
        err << "\r\x1b[Kconverted " << n << " of " << images.size() << ": "
            << files::printable(base_name(images[i])) << std::flush;
      }
    }
  };
  std::deque<std::thread> threads;
  for (unsigned t = 1; t < jobs; ++t) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  if (terminal) err << "\r\x1b[K" << std::flush;

  if (options.json) {
    write_json(out, reports);
  } else {
    write_table(out, reports);
  }
  // What failed is said on standard error, after the report, as the other
  // commands say it; the status is the first tape failure's, else 1.
  out.flush();
  int status = 0;
  for (const Report& r : reports) {
    if (r.kind == Report::Kind::Failed) err << "zxreel: " << r.why << '\n';
    if (r.kind == Report::Kind::Failed && r.code != 1 && (status == 0 || status == 1)) {
      status = r.code;
    } else if (r.kind != Report::Kind::Converted && status == 0) {
      status = 1;
    }
  }
  return status;
}

}  // namespace cli
