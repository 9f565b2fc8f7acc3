#include "trdos/loader_plan.h"

#include <algorithm>
#include <array>
#include <compare>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "trdos/beta.h"
#include "trdos/loaders.h"

namespace trdos {

namespace {

// A TR-DOS name, blank-padded, and type letter: what a file is looked up
// by. The name's eight bytes are one word, so that keys compare at once.
struct Key {
  std::uint64_t name = 0;
  char type = 0;
  auto operator<=>(const Key&) const = default;
};

Key key(std::span<const std::uint8_t, 8> name, char type) {
  Key k;
  std::memcpy(&k.name, name.data(), sizeof k.name);
  k.type = type;
  return k;
}

// The key of a source; nullopt for one that add would refuse for its header.
std::optional<Key> key_of(const Source& s) {
  if (s.bytes.size() < sizeof(BETAHEADER)) return std::nullopt;
  BETAHEADER h{};
  if (!CHECKBETA(std::span(s.bytes).first<sizeof(BETAHEADER)>(), h)) return std::nullopt;
  return key(h.FNAME, static_cast<char>(h.FTYPE));
}

// The key of a file a call asks for (its name has at most 8 characters).
Key key_of(const Wanted& w) {
  std::array<std::uint8_t, 8> name;
  name.fill(' ');
  std::copy_n(w.name.begin(), std::min(w.name.size(), name.size()), name.begin());
  return key(name, w.type);
}

// The folder part of a path: for a file of a disk image, the image.
std::string_view container_of(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The plan as it is made, in its steps: the run's loaders read, the file
// each call loads found, the tape order laid, the first loader's autostart
// line given, and the changes settled. The notes go in the order found.
class Planner {
 public:
  explicit Planner(std::span<const Source> sources) : sources_(sources), n_(sources.size()) {}

  LoaderPlan make() && {
    read_loaders();
    find_targets();
    lay_order();
    give_first_autostart();
    settle_changes();
    return std::move(plan_);
  }

 private:
  using Note = LoaderPlan::Note;

  void read_loaders();
  void find_targets();
  std::size_t target(std::size_t loader, const Wanted& wanted) const;
  void lay_order();
  void place(std::size_t i);
  bool takes(std::size_t i, const TrdosCall& call, std::size_t j);
  void give_first_autostart();
  void settle_changes();

  std::span<const Source> sources_;
  std::size_t n_;
  LoaderPlan plan_;
  std::vector<Loader> loaders_;
  // The files of the run by name and type, and in run order within one.
  std::vector<std::pair<Key, std::size_t>> by_key_;
  // targets_[first_target_[i] + k]: the file call k of loader i loads.
  std::vector<std::size_t> targets_;
  std::vector<std::size_t> first_target_;
  std::vector<bool> loaded_;  // by a loader other than itself
  std::vector<bool> placed_;
  std::vector<std::optional<std::uint16_t>> autostart_;
};

void Planner::read_loaders() {
  loaders_.resize(n_);
  by_key_.reserve(n_);
  for (std::size_t i = 0; i < n_; ++i) {
    loaders_[i] = read_loader(sources_[i]);
    if (const auto key = key_of(sources_[i])) by_key_.emplace_back(*key, i);
  }
  std::sort(by_key_.begin(), by_key_.end());
}

// Each call of a rewritable loader gets the file it loads; a loader that
// cannot be rewritten is noted, with its first refusal.
void Planner::find_targets() {
  first_target_.assign(n_, 0);
  loaded_.assign(n_, false);
  for (std::size_t i = 0; i < n_; ++i) {
    const Loader& loader = loaders_[i];
    if (!loader.calls_trdos()) continue;
    if (!loader.rewritable()) {
      const TrdosCall& c = *loader.first_refusal();
      plan_.warnings.push_back({Note::Kind::LeftAsIs, i, c.line, {}, c.refusal});
      continue;
    }
    first_target_[i] = targets_.size();
    for (const TrdosCall& call : loader.calls) {
      plan_.said.push_back({Note::Kind::Rewritten, i, call.line, call.after});
      const std::size_t found = target(i, call.loads);
      targets_.push_back(found);
      if (found != kNone && found != i) loaded_[found] = true;
    }
  }
}

// The file `wanted` of a call in `loader`: one of the same image first,
// then the first of the run; kNone for none.
std::size_t Planner::target(std::size_t loader, const Wanted& wanted) const {
  const auto [same, same_end] =
      std::equal_range(by_key_.begin(), by_key_.end(), std::pair{key_of(wanted), 0},
                       [](const auto& a, const auto& b) { return a.first < b.first; });
  std::size_t found = kNone;
  for (auto it = same; it != same_end; ++it) {
    const std::size_t j = it->second;
    if (found == kNone) found = j;
    if (container_of(sources_[j].FILENAME) == container_of(sources_[loader].FILENAME)) return j;
  }
  return found;
}

// The loaders nothing loads in run order, each with what it loads; then
// the other sources where they are.
void Planner::lay_order() {
  placed_.assign(n_, false);
  autostart_.assign(n_, std::nullopt);
  plan_.order.reserve(n_);
  for (std::size_t i = 0; i < n_; ++i) {
    if (loaders_[i].rewritable() && !loaded_[i] && !placed_[i]) place(i);
  }
  // Loaders that only load each other, round in a ring, start where they are.
  for (std::size_t i = 0; i < n_; ++i) {
    if (loaders_[i].rewritable() && !placed_[i]) place(i);
  }
  for (std::size_t i = 0; i < n_; ++i) {
    if (!placed_[i]) plan_.order.push_back(i);
  }
}

// A loader, then what it loads, depth first.
void Planner::place(std::size_t i) {
  placed_[i] = true;
  plan_.order.push_back(i);
  if (!loaders_[i].rewritable()) return;
  for (std::size_t k = 0; k < loaders_[i].calls.size(); ++k) {
    const std::size_t j = targets_[first_target_[i] + k];
    if (takes(i, loaders_[i].calls[k], j)) place(j);
  }
}

// Whether `call` of loader `i` brings its file `j` next on the tape, with
// what is to be said of it: a file the run lacks or has placed already
// stays where it is; a program RUN loads gets its first line as autostart
// line where it has none.
bool Planner::takes(std::size_t i, const TrdosCall& call, std::size_t j) {
  const auto warn = [&](Note::Kind kind) {
    plan_.warnings.push_back({kind, i, call.line, {}, std::nullopt, call.loads});
  };
  if (j == kNone) {
    warn(Note::Kind::NotInRun);
    return false;
  }
  if (placed_[j]) {
    warn(Note::Kind::LoadedTwice);
    return false;
  }
  if (call.loads.type == kArrayType) warn(Note::Kind::ArrayAsBytes);
  if (call.runs && !autostart_of(sources_[j])) {
    if (const auto first = first_line_of(sources_[j])) {
      autostart_[j] = first;
      plan_.said.push_back(
          {Note::Kind::AutostartForRun, j, *first, {}, std::nullopt, call.loads, i});
    }
  }
  return true;
}

// LOAD "" of the first loader stops at "0 OK" unless it starts by itself.
void Planner::give_first_autostart() {
  if (plan_.order.empty()) return;
  const std::size_t i = plan_.order[0];
  if (!loaders_[i].rewritable() || autostart_[i] || autostart_of(sources_[i])) return;
  if (const auto first = first_line_of(sources_[i])) {
    autostart_[i] = first;
    plan_.said.push_back({Note::Kind::AutostartForFirst, i, *first, {}, std::nullopt, {}, 0});
  }
}

void Planner::settle_changes() {
  plan_.changes.resize(n_);
  for (std::size_t i = 0; i < n_; ++i) {
    const bool rewrite = loaders_[i].rewritable();
    if (rewrite || autostart_[i]) {
      plan_.changes[i] =
          LoaderPlan::Change{rewrite ? std::move(loaders_[i]) : Loader{}, autostart_[i]};
    }
  }
}

}  // namespace

LoaderPlan plan_tape_loaders(std::span<const Source> sources) {
  return Planner(sources).make();
}

}  // namespace trdos
