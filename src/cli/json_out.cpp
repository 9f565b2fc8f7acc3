#include "cli/json_out.h"

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string_view>

#include "cli/image_report.h"
#include "cli/listed_tape.h"
#include "cli/messages.h"
#include "cli/tzx_words.h"
#include "cli/wrong_kind.h"
#include "files/printable.h"
#include "tape/layout.h"
#include "tape/tzx_blocks.h"
#include "trdos/beta.h"
#include "trdos/disk_image.h"
#include "trdos/loaders.h"
#include "trdos/source.h"
#include "trdos/tape_header.h"

namespace cli {

namespace {

// Keys stay in the order they are set, as the manual lists them.
using Json = nlohmann::ordered_json;

void write(std::ostream& out, const Json& doc) {
  // Every text put in is printable UTF-8 already; a byte that is not would
  // be replaced rather than throw.
  out << doc.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

// ---- list --json ----

// The kind of an entry by its header's type, as list names it.
std::string entry_kind(std::uint8_t type) {
  return type < kHeaderKinds.size() ? std::string(kHeaderKinds[type])
                                    : "type " + std::to_string(type);
}

std::string_view block_fault(const tape::TapeBlock& b) {
  return !b.length_ok && !b.checksum_ok ? "length and checksum wrong"
         : !b.length_ok                 ? "length wrong"
                                        : "checksum wrong";
}

std::string problem_what(const tape::ReadProblem& p) {
  switch (p.kind) {
    case tape::ReadProblem::Kind::CutShort:
      return "last block cut short";
    case tape::ReadProblem::Kind::StrayBytes:
      return "stray bytes";
    case tape::ReadProblem::Kind::UnknownBlock:
      return "a block of unknown kind, read no further";
    case tape::ReadProblem::Kind::BadSignature:
      break;
  }
  return "no tape signature";
}

// A document written as it goes, so that a list of any length is never held
// whole: the library writes every value (each block, each entry, every key
// and text escaped as JSON has it), and this only the braces, brackets and
// commas between them. Top-level fields and list elements go on lines of
// their own.
class StreamedObject {
 public:
  explicit StreamedObject(std::ostream& out) : out_(out) { out_ << '{'; }
  void field(std::string_view key, const Json& value) {
    name(key);
    out_ << compact(value);
  }
  void open_array(std::string_view key) {
    name(key);
    out_ << '[';
    first_ = true;
  }
  void element(const Json& value) {
    out_ << (first_ ? "\n" : ",\n") << compact(value);
    first_ = false;
  }
  void close_array() { out_ << (first_ ? "]" : "\n]"); }
  void close() { out_ << "}\n"; }

 private:
  static std::string compact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  void name(std::string_view key) {
    if (fields_++ > 0) out_ << ",\n";
    out_ << compact(Json(key)) << ':';
  }

  std::ostream& out_;
  std::size_t fields_ = 0;
  bool first_ = true;
};

// One walk over the whole tape from its start, each block handed to `take`;
// gives the problem that ended it, if any.
template <class Take>
files::Result<std::optional<tape::ReadProblem>> walk(ListedTape& listed, const tape::Layout& layout,
                                                     Take&& take) {
  if (auto back = listed.file.seek(0); !back) return back.error();
  FileBytes bytes(listed.file, listed.size);
  tape::TapeWalker walker(layout, bytes);
  tape::TapeBlock block;
  for (;;) {
    auto more = walker.next(block);
    if (!more) return more.error();
    if (!*more) break;
    take(block);
  }
  return walker.problem();
}

Json block_json(const tape::Layout& layout, const tape::TapeBlock& b) {
  Json j;
  j["offset"] = b.offset;
  j["size"] = b.size;
  if (layout.block_ids) j["id"] = b.id;
  const tape::TzxKind* kind = tape::tzx_kind(b.id);
  j["kind"] = layout.block_ids && kind != nullptr ? kind->name : std::string_view("data");
  j["data"] = b.data;
  if (b.data) {
    j["flag"] = b.flag;
    j["payload_length"] = b.payload_size;
    j["length_ok"] = b.length_ok;
    j["checksum_ok"] = b.checksum_ok;
  } else {
    j["description"] = describe_tzx_block(b.id, b.body, b.size - 1);
    j["fault"] = b.fault == tape::TzxFault::None ? Json(nullptr) : Json(tzx_fault_text(b.fault));
  }
  return j;
}

// What is wrong with a block, or null.
Json damage_json(const tape::TapeBlock& b) {
  if (!b.damaged()) return nullptr;
  if (!b.data) {
    return {{"offset", b.offset}, {"block", "other"}, {"what", tzx_fault_text(b.fault)}};
  }
  return {
      {"offset", b.offset}, {"block", b.is_header() ? "header" : "data"}, {"what", block_fault(b)}};
}

// The entries of a walk, as list pairs the blocks into them: a header block
// and the data block behind it, a header alone, or headerless data.
class Entries {
 public:
  explicit Entries(StreamedObject& doc) : doc_(doc) {}

  void block(const tape::TapeBlock& b) {
    if (!b.data) {
      flush();
    } else if (pending_ && !b.is_header()) {
      entry(&*pending_, &b);
      pending_.reset();
    } else {
      flush();
      if (b.is_header()) {
        pending_ = b;
      } else {
        entry(nullptr, &b);
      }
    }
  }
  // A pending header goes as an entry without its data block.
  void flush() {
    if (!pending_) return;
    entry(&*pending_, nullptr);
    pending_.reset();
  }

 private:
  void entry(const tape::TapeBlock* header, const tape::TapeBlock* data) {
    Json j;
    j["number"] = ++number_;
    if (header != nullptr) {
      const tape::TapeHeaderBlock h = header->header();
      j["kind"] = entry_kind(h.FTYPE);
      j["type"] = h.FTYPE;
      j["name"] = files::printable_name(h.FNAME);
      j["length"] = h.FLENGTH.get();
      // The ROM starts a program only from a line below 32768.
      if (h.FTYPE == tape::kProgramType) {
        j["autostart"] = h.STADR.get() < 32768 ? Json(h.STADR.get()) : Json(nullptr);
      }
      if (h.FTYPE == tape::kBytesType) j["start"] = h.STADR.get();
      j["param1"] = h.STADR.get();
      j["param2"] = h.PLENGTH.get();
      if (tape::odd_header(h) != tape::OddHeader::None) j["warning"] = odd_header_text(h);
      j["header_offset"] = header->offset;
    } else {
      j["kind"] = "headerless data";
      j["flag"] = data->flag;
      j["length"] = data->payload_size;
      j["header_offset"] = nullptr;
    }
    j["data_offset"] = data != nullptr ? Json(data->offset) : Json(nullptr);
    j["ok"] = data != nullptr && !data->damaged() && (header == nullptr || !header->damaged());
    doc_.element(j);
  }

  StreamedObject& doc_;
  std::size_t number_ = 0;
  std::optional<tape::TapeBlock> pending_;  // a header waiting for its data block
};

// ---- info --json ----

// What add's verdict is called in the document.
std::string_view verdict_name(trdos::SourceCheck::Verdict v) {
  using Verdict = trdos::SourceCheck::Verdict;
  switch (v) {
    case Verdict::Damaged:
      return "damaged";
    case Verdict::HeaderCutShort:
      return "short-header";
    case Verdict::NotTrDos:
      return "not-trdos";
    case Verdict::ShortPayload:
      return "short-payload";
    case Verdict::Taken:
      break;
  }
  return "taken";
}

Json add_verdict(std::string_view verdict, std::string_view refusal) {
  Json j;
  j["takes"] = verdict == "taken";
  j["verdict"] = verdict;
  j["refusal"] = refusal.empty() ? Json(nullptr) : Json(refusal);
  return j;
}

// The TR-DOS header as info --json shows it.
Json header_json(const trdos::BETAHEADER& header) {
  const bool basic = trdos::is_basic(header);
  Json h;
  h["name"] = files::printable_name(header.FNAME);
  h["type"] = files::printable_name(std::span(&header.FTYPE, 1));
  h["basic"] = basic;
  if (basic) {
    h["length"] = header.STADR.get();
    h["program_length"] = header.FLENGTH.get();
  } else {
    h["start"] = header.STADR.get();
    h["length"] = header.FLENGTH.get();
  }
  h["sectors"] = header.NSECT;
  h["checksum"] = {{"stored", header.CW.get()},
                   {"computed", trdos::beta_checksum(header)},
                   {"right", trdos::beta_accepted(header)}};
  return h;
}

// Each call of TR-DOS in the program of a BASIC source, and what
// --tape-loaders makes of it.
Json calls_json(const trdos::Source& source) {
  const auto program = trdos::basic_program(source);
  Json calls = Json::array();
  for (const trdos::TrdosCall& call : trdos::find_trdos_calls(program).calls) {
    const std::string before = trdos::listed_call(program, call);
    Json c;
    c["line"] = call.line;
    c["call"] = before.empty() ? Json(nullptr) : Json(files::printable(before));
    c["becomes"] = call.rewritable() ? Json(files::printable(call.after)) : Json(nullptr);
    c["stays"] = call.rewritable() ? Json(nullptr)
                                   : Json(files::printable(call_refusal_text(*call.refusal)));
    calls.push_back(std::move(c));
  }
  return calls;
}

// A TR-DOS file: `bytes` are its first bytes as a Hobeta file (at most
// trdos::kSourceMax), `size` its whole size (`in_image`: a file of a disk
// image, the bytes of its own sectors, weighed against its data alone),
// `damage` why add refuses it before looking (a file of a damaged image).
// Sets `taken` to add's verdict.
Json trdos_file(const std::string& shown, std::span<const std::uint8_t> bytes, std::int64_t size,
                trdos::Damage damage, bool in_image, bool& taken) {
  Json j;
  j["path"] = shown;
  j["kind"] = "TR-DOS file";
  j["size"] = size;
  constexpr std::size_t kHeader = sizeof(trdos::BETAHEADER);
  taken = false;
  if (bytes.size() < kHeader) {
    j["header"] = nullptr;
    j["add"] = add_verdict("short-header", damage_words(trdos::Damage::HeaderCutShort));
    return j;
  }
  const trdos::Source source{shown, {bytes.begin(), bytes.end()}, damage};
  const trdos::SourceCheck check = trdos::check_source(source);
  const trdos::BETAHEADER& header = check.header;
  j["header"] = header_json(header);
  if (const std::string odd = odd_header_text(check.record.BG);
      !odd.empty() && trdos::beta_accepted(header)) {
    j["warning"] = odd;
  }
  const std::int64_t needed =
      static_cast<std::int64_t>((in_image ? 0 : kHeader) + check.record.FL.get());
  j["needed"] = needed;
  if (trdos::is_basic(header) && size >= needed && damage == trdos::Damage::None) {
    j["autostart"] = check.autostart ? Json(*check.autostart) : Json(nullptr);
    if (trdos::beta_accepted(header)) j["trdos_calls"] = calls_json(source);
  }
  using Verdict = trdos::SourceCheck::Verdict;
  taken = check.verdict == Verdict::Taken;
  j["add"] = add_verdict(verdict_name(check.verdict), verdict_words(check.verdict, damage));
  return j;
}

Json image_member(const std::string& image_path, const trdos::DiskImage& image,
                  const trdos::ImageFile& f, bool& taken) {
  const std::string name = image_path + "/" + f.path_name;
  const trdos::Source source = trdos::image_source(name, image, f);
  // Weighed by its own sectors, not by the Hobeta file made from it.
  Json j = trdos_file(files::printable(name), source.bytes, std::int64_t{f.sectors} * 256,
                      source.damage, true, taken);
  j["data_offset"] = f.data_offset;
  return j;
}

Json disk_image(const std::string& path, const trdos::DiskImage& image, std::ostream& err,
                bool& all) {
  const bool trd = image.kind == trdos::ImageKind::Trd;
  Json j;
  j["path"] = files::printable(path);
  j["kind"] = "disk image";
  j["format"] = trd ? "TRD" : "SCL";
  j["size"] = image.size;
  if (trd) {
    j["label"] = image.label;
    j["free_sectors"] = image.free_sectors;
  } else {
    j["declared_files"] = image.declared_count;
    j["sum"] = image.sum == trdos::SclSum::Right   ? "right"
               : image.sum == trdos::SclSum::Wrong ? "wrong"
                                                   : "missing";
  }
  j["missing"] = image.missing();
  all = !report_image(err, path, image, true);
  Json files = Json::array();
  for (const trdos::ImageFile& f : image.files) {
    bool taken = false;
    files.push_back(image_member(path, image, f, taken));
    all = all && taken;
  }
  j["catalogue"] = std::move(files);
  return j;
}

// One path, as info takes it: a disk image, a file inside one, or a file.
files::Result<Json> info_one(files::Sys& sys, const std::string& path, std::ostream& err,
                             bool& all) {
  if (trdos::has_image_name(path)) {
    auto image = trdos::load_disk_image(sys, path);
    if (image && *image) return disk_image(path, **image, err, all);
  }
  if (auto member = trdos::find_image_member(sys, path)) {
    return image_member(member->image, member->catalogue, member->catalogue.files[member->index],
                        all);
  }
  const std::string shown = files::printable(path);
  all = false;
  struct stat st {};
  if (sys.stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return Json{{"path", shown}, {"kind", "not a file"}, {"file_type", files::kind_of(st.st_mode)}};
  }
  auto source = trdos::read_source(sys, path, trdos::ShortSource::Refused);
  if (!source) return source.error();
  if (const auto layout = tape_image_kind(path, source->bytes)) {
    return Json{{"path", shown}, {"kind", "tape image"}, {"layout", *layout}, {"size", st.st_size}};
  }
  return trdos_file(shown, source->bytes, st.st_size, {}, false, all);
}

std::string_view why_name(tape::Appended::Why why) {
  switch (why) {
    case tape::Appended::Why::NotTrDos:
      return "not-trdos";
    case tape::Appended::Why::ShortSource:
      return "short-payload";
    case tape::Appended::Why::Damaged:
      return "damaged";
    case tape::Appended::Why::TapeItself:
      return "tape-itself";
    case tape::Appended::Why::ForeignTape:
      break;
  }
  return "foreign-tape";
}

}  // namespace

files::Result<ListVerdict> list_json(files::Sys& sys, const std::string& tape, std::ostream& out,
                                     std::ostream& err) {
  const tape::Layout& layout = tape::layout_for(tape);
  auto opened = open_listed_tape(sys, tape, err);
  if (!opened) return opened.error();
  if (!*opened) return ListVerdict::NotTape;
  ListedTape& listed = **opened;
  {
    // Judged by its first bytes before anything is written.
    FileBytes bytes(listed.file, listed.size);
    tape::TapeWalker walker(layout, bytes);
    tape::TapeBlock first;
    if (auto step = walker.next(first); !step) return step.error();
    if (lacks_signature(walker, tape, err)) return ListVerdict::NotTape;
  }

  // Blocks, entries and damage each in a walk of their own, written as they
  // come: the memory used does not grow with the tape.
  StreamedObject doc(out);
  doc.field("tape", files::printable(tape));
  doc.field("layout", layout.name);
  doc.field("size", listed.size);
  doc.open_array("blocks");
  auto walked =
      walk(listed, layout, [&](const tape::TapeBlock& b) { doc.element(block_json(layout, b)); });
  if (!walked) return walked.error();
  doc.close_array();

  doc.open_array("entries");
  Entries entries(doc);
  walked = walk(listed, layout, [&](const tape::TapeBlock& b) { entries.block(b); });
  if (!walked) return walked.error();
  entries.flush();
  doc.close_array();

  doc.open_array("damage");
  bool clean = true;
  walked = walk(listed, layout, [&](const tape::TapeBlock& b) {
    if (Json d = damage_json(b); !d.is_null()) {
      doc.element(d);
      clean = false;
    }
  });
  if (!walked) return walked.error();
  if (const auto& problem = *walked) {
    Json d = {{"offset", problem->offset}, {"block", "tape"}, {"what", problem_what(*problem)}};
    if (problem->kind == tape::ReadProblem::Kind::UnknownBlock) d["id"] = problem->id;
    doc.element(d);
    clean = false;
  }
  doc.close_array();
  doc.field("clean", clean);
  doc.close();
  if (auto closed = listed.file.close(); !closed) return closed.error();
  return clean ? ListVerdict::Clean : ListVerdict::Damaged;
}

bool info_json(files::Sys& sys, const std::vector<std::string>& paths, std::ostream& out,
               std::ostream& err) {
  bool all = true;
  Json files = Json::array();
  for (const std::string& path : paths) {
    bool one = true;
    auto j = info_one(sys, path, err, one);
    if (!j) {
      err << "zxreel: " << failure_text(j.error()) << '\n';
      all = false;
      continue;
    }
    files.push_back(std::move(*j));
    all = all && one;
  }
  write(out, Json{{"files", std::move(files)}});
  return all;
}

void write_add_json(std::ostream& out, const std::string& tape, const AddReport& report) {
  Json files = Json::array();
  for (const AddReport::File& f : report.files) {
    Json j;
    j["file"] = files::printable(f.path);
    switch (f.outcome) {
      case AddReport::File::Outcome::Added: {
        const tape::TapeHeaderBlock& h = f.record.BG;
        j["outcome"] = report.kept ? "added" : "not kept";
        j["kind"] =
            kHeaderKinds[h.FTYPE == tape::kProgramType ? tape::kProgramType : tape::kBytesType];
        j["name"] = files::printable_name(h.FNAME);
        j["length"] = h.FLENGTH.get();
        if (h.FTYPE == tape::kProgramType) {
          j["autostart"] = h.STADR.get() == 0xFFFF ? Json(nullptr) : Json(h.STADR.get());
        } else {
          j["start"] = h.STADR.get();
        }
        if (tape::odd_header(h) != tape::OddHeader::None) j["warning"] = odd_header_text(h);
        break;
      }
      case AddReport::File::Outcome::Refused:
        j["outcome"] = "refused";
        j["reason"] = why_name(f.why);
        j["message"] = f.message;
        break;
      case AddReport::File::Outcome::Unreadable:
        j["outcome"] = "refused";
        j["reason"] = "unreadable";
        j["message"] = f.message;
        break;
    }
    files.push_back(std::move(j));
  }
  Json plan = Json::array();
  for (std::size_t at = 0; at < report.plan.size();) {
    const std::size_t end = report.plan.find('\n', at);
    plan.push_back(report.plan.substr(at, end - at));
    at = end == std::string::npos ? report.plan.size() : end + 1;
  }
  Json doc;
  doc["tape"] = files::printable(tape);
  doc["kept"] = report.kept;
  doc["files"] = std::move(files);
  doc["plan"] = std::move(plan);
  write(out, doc);
}

}  // namespace cli
