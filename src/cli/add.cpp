#include "cli/add.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <string_view>
#include <utility>

#include "cli/add_report.h"
#include "cli/image_report.h"
#include "cli/messages.h"
#include "cli/tape_loaders.h"
#include "files/printable.h"
#include "files/result.h"
#include "tape/formats.h"
#include "tape/session.h"
#include "trdos/disk_image.h"
#include "trdos/held_tape.h"
#include "trdos/loader_plan.h"
#include "trdos/loaders.h"
#include "trdos/source.h"
#include "trdos/tape_header.h"
#include "trdos/tape_run.h"

namespace cli {

namespace {

// What the command line says, each line after "zxreel: " on standard error;
// names are printed safely.
std::string why_not_held(tape::Opened::Kind kind, const std::string& tape,
                         const std::string& journal, const std::string& why) {
  switch (kind) {
    case tape::Opened::Kind::Busy:
      return files::printable(tape) + " is in use by another program";
    case tape::Opened::Kind::DiskImage:
      return files::printable(tape) + " is a disk image: zxreel only reads those";
    case tape::Opened::Kind::StrangeJournal:
      return files::printable(journal) + " " + why + ", not a journal of zxreel: move it away";
    case tape::Opened::Kind::NameTooLong:
      return files::printable(tape) + " is too long a name for a tape: its journal's name " +
             files::printable(journal) + " would be longer than a file system takes";
    case tape::Opened::Kind::Held:
      break;
  }
  return {};
}

// What the open did with an earlier add's journal, if anything.
void say_recovery(std::ostream& err, const std::string& tape, bool recovered,
                  const std::optional<tape::Kept>& kept) {
  if (recovered)
    err << "zxreel: " << files::printable(tape) << " had an unfinished add: it was undone\n";
  if (!kept) return;
  std::string since;
  switch (kept->since) {
    case files::TapeSince::Shorter:
      since = "is shorter than where that add began";
      break;
    case files::TapeSince::Longer:
      since = "is longer than that add would have made it";
      break;
    default:
      since = "holds other bytes than that add wrote";
      break;
  }
  err << "zxreel: " << files::printable(tape) << " had an unfinished add, but the tape " << since
      << ": it was changed since, and nothing was cut (the add's journal is now "
      << files::printable(kept->journal) << ")\n";
}

std::string foreign(const tape::Session& session) {
  return files::printable(session.tape_name()) + " is not a " + std::string(session.layout_name()) +
         " tape image";
}

std::string refused(const tape::Appended& a, const trdos::Source& source,
                    const tape::Session& session) {
  if (a.why == tape::Refusal::ForeignTape) return foreign(session);
  return files::printable(source.FILENAME) + " " + std::string(refusal_words(a.why, source.damage));
}

// After a run that stopped and was rolled back.
std::string rolled_back(const std::string& tape, const tape::Session& session) {
  std::string reason = tape + " is as it was before this run";
  if (const auto& journal = session.journal_refused()) {
    reason += "; zxreel needs to write its journal " + *journal + " in " +
              files::folder_of(*journal) + ", beside the tape";
  }
  return files::printable(reason);
}

void report(std::ostream& err, const files::RunError& error) {
  err << "zxreel: " << failure_text(error) << '\n';
}

// "boot.$b: added Program "boot      " 146 bytes, autostart line 10", onto `out`.
void added(std::string& out, const std::string& path, const tape::TAPEHEADER& r) {
  out += files::printable(path);
  out += ": added ";
  out += kHeaderKinds[r.BG.FTYPE == tape::kProgramType ? tape::kProgramType : tape::kBytesType];
  out += " \"";
  out += files::printable_name(r.BG.FNAME);
  out += "\" " + std::to_string(r.BG.FLENGTH.get()) + " bytes, ";
  if (r.BG.FTYPE != tape::kProgramType) {
    out += "start " + std::to_string(r.BG.STADR.get()) + "\n";
  } else if (r.BG.STADR.get() == 0xFFFF) {
    out += "no autostart\n";
  } else {
    out += "autostart line " + std::to_string(r.BG.STADR.get()) + "\n";
  }
}

// The image at `path`, catalogue and contents read at once, when it names a
// disk image. One that cannot be read is left to read_source, which reports
// the failure.
std::optional<trdos::DiskImage> image_at(files::Sys& sys, const std::string& path) {
  if (!trdos::has_image_name(path)) return std::nullopt;
  auto image = trdos::load_disk_image(sys, path);
  if (!image) return std::nullopt;
  return std::move(*image);
}

// The run's sources in order: a disk image stands for all its files, in
// catalogue order, and is read once. What an image promises and does not
// hold is said first; its files with sectors outside it are refused one by
// one as the run comes to them.
struct Image {
  trdos::DiskImage image;
  std::optional<trdos::Source::Origin> origin;
};
struct Item {
  std::string path;
  const Image* image = nullptr;
  const trdos::ImageFile* file = nullptr;
};

// One run of add onto a held tape: its sources, what is said of them, and
// how it ends. The steps in order: list_sources, read_sources, then (with
// --tape-loaders) append_planned, then end.
class AddRun {
 public:
  AddRun(files::Sys& sys, tape::Session& session, const AddOptions& options, std::ostream& err)
      : sys_(sys), session_(session), options_(options), err_(err), choice_(options.autostart) {}

  void list_sources(const std::vector<std::string>& paths);
  void read_sources();
  void append_planned();
  // Commits or rolls back what the run appended, and says so; the exit status.
  int end(const std::string& tape, std::ostream& out);

 private:
  // A file of a disk image comes from the image in memory, and always comes.
  trdos::Source image_file(const Item& item) const {
    return trdos::image_source(item.path, item.image->image, *item.file, item.image->origin);
  }
  // A file that cannot be read (missing, a folder, no permission) is
  // refused like one that is no TR-DOS file, and so is one too short for a
  // header: the run goes on. Only the tape's own failures stop it.
  files::Result<trdos::Source> read(const Item& item) {
    if (item.image) return image_file(item);
    return trdos::read_source(sys_, item.path, trdos::ShortSource::Refused);
  }
  // The plan looks at no more of a file of a disk image that is no program
  // than its header: its bytes are taken from the image, as they would be
  // without the plan, when it goes on the tape.
  bool from_image_later(const Item& item) const {
    return options_.tape_loaders && item.image && item.file->damage == trdos::Damage::None &&
           !trdos::is_basic_type(item.file->type);
  }
  void unreadable(const Item& item, const files::RunError& error);
  // Appends one source; false stops the run.
  bool append_one(const trdos::Source& source);
  void refuse(const tape::Appended& appended, const trdos::Source& source);

  files::Sys& sys_;
  tape::Session& session_;
  const AddOptions& options_;
  std::ostream& err_;
  tape::FixedAutostart choice_;
  int status_ = 0;
  std::deque<Image> images_;
  std::vector<Item> sources_;
  // The plan's sources and the items they come from, index for index.
  std::vector<trdos::Source> gathered_;
  std::vector<const Item*> planned_;
  // What is said of each added file, and of the order a plan chose, waits
  // until the run is on disk.
  std::string added_lines_;
  std::size_t added_count_ = 0;
  std::optional<files::RunError> stopped_;
  bool changed_ = false;
};

void AddRun::list_sources(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (auto image = image_at(sys_, path)) {
      if (report_image(err_, path, *image, false)) status_ = 1;
      images_.push_back({std::move(*image), trdos::origin_of(sys_, path)});
      for (const trdos::ImageFile& f : images_.back().image.files) {
        sources_.push_back({path + "/" + f.path_name, &images_.back(), &f});
      }
    } else if (auto member =
                   options_.tape_loaders ? trdos::find_image_member(sys_, path) : std::nullopt) {
      // One file of an image is traced on its image, not on a disk of its own.
      images_.push_back({std::move(member->catalogue), trdos::origin_of(sys_, member->image)});
      sources_.push_back({path, &images_.back(), &images_.back().image.files[member->index]});
    } else {
      sources_.push_back({path});
    }
  }
}

// With --tape-loaders the whole run is read and gathered for the plan before
// the first append; otherwise each source goes on as it is read.
void AddRun::read_sources() {
  if (options_.tape_loaders) gathered_.reserve(sources_.size());
  for (const Item& item : sources_) {
    if (from_image_later(item)) {
      const auto header = trdos::hobeta_header(*item.file);
      gathered_.push_back({item.path, {header.begin(), header.end()}});
      planned_.push_back(&item);
      continue;
    }
    auto source = read(item);
    if (!source) {
      unreadable(item, source.error());
      continue;
    }
    if (options_.tape_loaders) {
      gathered_.push_back(std::move(*source));
      planned_.push_back(&item);
    } else if (!append_one(*source)) {
      break;
    }
  }
}

void AddRun::append_planned() {
  std::vector<trdos::InImage> where;
  where.reserve(planned_.size());
  for (const Item* item : planned_) {
    where.push_back({item->image ? &item->image->image : nullptr, item->file});
  }
  const trdos::TapeRun run = trdos::plan_tape_run(gathered_, where);
  const PlanWords words = run_words(run, gathered_);
  for (const std::string& line : words.err) err_ << "zxreel: " << line << '\n';
  added_lines_ += words.out;
  if (options_.report) options_.report->plan = words.out;
  for (const trdos::TapeRun::Piece& piece : run.pieces) {
    bool going = false;
    if (auto made = trdos::piece_source(run, piece, gathered_)) {
      going = append_one(*made);
    } else if (from_image_later(*planned_[piece.source])) {
      going = append_one(image_file(*planned_[piece.source]));
    } else {
      going = append_one(gathered_[piece.source]);
    }
    if (!going) break;
  }
}

void AddRun::unreadable(const Item& item, const files::RunError& error) {
  report(err_, error);
  if (options_.report) {
    options_.report->files.push_back(
        {AddReport::File::Outcome::Unreadable, item.path, {}, {}, failure_text(error)});
  }
  status_ = 1;
}

bool AddRun::append_one(const trdos::Source& source) {
  const tape::Appended appended = session_.append(trdos::entry_of(source), choice_);
  switch (appended.kind) {
    case tape::Appended::Kind::Added:
      if (const std::string odd = odd_header_text(appended.record.BG); !odd.empty()) {
        err_ << "zxreel: warning: " << files::printable(source.FILENAME) << ": " << odd << '\n';
      }
      added(added_lines_, source.FILENAME, appended.record);
      if (options_.report)
        options_.report->files.push_back(
            {AddReport::File::Outcome::Added, source.FILENAME, appended.record, {}, {}});
      ++added_count_;
      return true;
    case tape::Appended::Kind::Failed:
      stopped_ = appended.error;
      return false;
    case tape::Appended::Kind::Refused:
      refuse(appended, source);
      return true;
    case tape::Appended::Kind::Changed:
      break;
  }
  changed_ = true;
  return false;
}

void AddRun::refuse(const tape::Appended& appended, const trdos::Source& source) {
  const std::string line = refused(appended, source, session_);
  err_ << "zxreel: " << line << '\n';
  if (options_.report) {
    options_.report->files.push_back(
        {AddReport::File::Outcome::Refused, source.FILENAME, {}, appended.why, line});
  }
  status_ = 1;
}

int AddRun::end(const std::string& tape, std::ostream& out) {
  if (changed_) {
    err_ << "zxreel: " << files::printable(tape) << " was changed by another program\n";
    (void)session_.rollback();
    err_ << "zxreel: " << files::printable(tape) << " keeps nothing of this run\n";
    return 1;
  }
  if (stopped_) {
    report(err_, *stopped_);
    // Nothing of a run that stopped stays; the next open undoes what a
    // failed rollback leaves.
    (void)session_.rollback();
    err_ << "zxreel: " << rolled_back(tape, session_) << '\n';
    return tape_failure_status(*stopped_);
  }
  if (added_count_ == 0) {
    // Nothing to keep: a tape this run made goes again.
    if (auto rolled = session_.rollback(); !rolled) {
      report(err_, rolled.error());
      return tape_failure_status(rolled.error());
    }
    return status_;
  }
  if (auto committed = session_.commit(); !committed) {
    report(err_, committed.error());
    err_ << "zxreel: " << rolled_back(tape, session_) << '\n';
    return tape_failure_status(committed.error());
  }
  if (options_.report) {
    options_.report->kept = true;
  } else {
    out << added_lines_;
  }
  return status_;
}

}  // namespace

int add(files::Sys& sys, const std::string& tape, const std::vector<std::string>& paths,
        const AddOptions& options, std::ostream& out, std::ostream& err) {
  auto opened = trdos::open_tape(sys, tape, options.wait_seconds);
  if (!opened) {
    report(err, opened.error());
    return tape_failure_status(opened.error());
  }
  if (opened->kind != tape::Opened::Kind::Held) {
    err << "zxreel: " << why_not_held(opened->kind, tape, opened->journal, opened->why) << '\n';
    return 1;
  }
  tape::Session& session = *opened->session;
  say_recovery(err, tape, opened->recovered, opened->kept);
  if (session.foreign()) {
    err << "zxreel: " << foreign(session) << '\n';
    (void)session.rollback();
    return 1;
  }
  AddRun run(sys, session, options, err);
  run.list_sources(paths);
  run.read_sources();
  if (options.tape_loaders) run.append_planned();
  return run.end(tape, out);
}

int clear(files::Sys& sys, const std::string& tape, double wait_seconds, std::ostream& err) {
  auto cleared = trdos::clear_tape(sys, tape, wait_seconds);
  if (!cleared) {
    report(err, cleared.error());
    return tape_failure_status(cleared.error());
  }
  say_recovery(err, tape, cleared->recovered, cleared->kept);
  if (cleared->kind != tape::Opened::Kind::Held) {
    err << "zxreel: " << why_not_held(cleared->kind, tape, cleared->journal, cleared->why) << '\n';
    return 1;
  }
  return 0;
}

}  // namespace cli
