#include "trdos/loader_plan.h"

#include <algorithm>
#include <array>
#include <compare>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tape/formats.h"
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
std::optional<Key> key_of(const trdos::Source& s) {
  if (s.bytes.size() < sizeof(trdos::BETAHEADER)) return std::nullopt;
  trdos::BETAHEADER h{};
  if (!trdos::CHECKBETA(std::span(s.bytes).first<sizeof(trdos::BETAHEADER)>(), h))
    return std::nullopt;
  return key(h.FNAME, static_cast<char>(h.FTYPE));
}

// The key of a file a call asks for (its name has at most 8 characters).
Key key_of(const trdos::Wanted& w) {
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

}  // namespace

LoaderPlan plan_tape_loaders(std::span<const trdos::Source> sources) {
  LoaderPlan plan;
  const std::size_t n = sources.size();
  using Note = LoaderPlan::Note;

  // The files of the run by name and type, and in run order within one.
  std::vector<trdos::Loader> loaders(n);
  std::vector<std::pair<Key, std::size_t>> by_key;
  by_key.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    loaders[i] = trdos::read_loader(sources[i]);
    if (const auto key = key_of(sources[i])) by_key.emplace_back(*key, i);
  }
  std::sort(by_key.begin(), by_key.end());

  // The file each call of a rewritten loader loads: one of the same image
  // first, then the first of the run.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // targets[first_target[i] + k]: the file call k of loader i loads.
  std::vector<std::size_t> targets;
  std::vector<std::size_t> first_target(n, 0);
  std::vector<bool> loaded(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    if (!loaders[i].calls_trdos()) continue;
    if (!loaders[i].rewritable()) {
      const trdos::TrdosCall& c = *loaders[i].first_refusal();
      plan.warnings.push_back({Note::Kind::LeftAsIs, i, c.line, {}, c.refusal});
      continue;
    }
    first_target[i] = targets.size();
    for (const trdos::TrdosCall& call : loaders[i].calls) {
      plan.said.push_back({Note::Kind::Rewritten, i, call.line, call.after});
      std::size_t found = kNone;
      const auto [same, same_end] =
          std::equal_range(by_key.begin(), by_key.end(), std::pair{key_of(call.loads), 0},
                           [](const auto& a, const auto& b) { return a.first < b.first; });
      for (auto it = same; it != same_end; ++it) {
        const std::size_t j = it->second;
        if (found == kNone) found = j;
        if (container_of(sources[j].FILENAME) == container_of(sources[i].FILENAME)) {
          found = j;
          break;
        }
      }
      targets.push_back(found);
      if (found != kNone && found != i) loaded[found] = true;
    }
  }

  std::vector<bool> placed(n, false);
  std::vector<std::size_t>& order = plan.order;
  order.reserve(n);
  std::vector<std::optional<std::uint16_t>> autostart(n);
  // A loader, then what it loads, depth first.
  auto place = [&](auto& self, std::size_t i) -> void {
    placed[i] = true;
    order.push_back(i);
    if (!loaders[i].rewritable()) return;
    for (std::size_t k = 0; k < loaders[i].calls.size(); ++k) {
      const trdos::TrdosCall& call = loaders[i].calls[k];
      const std::size_t j = targets[first_target[i] + k];
      const auto warn = [&](Note::Kind kind) {
        plan.warnings.push_back({kind, i, call.line, {}, std::nullopt, call.loads});
      };
      if (j == kNone) {
        warn(Note::Kind::NotInRun);
        continue;
      }
      if (placed[j]) {
        warn(Note::Kind::LoadedTwice);
        continue;
      }
      if (call.loads.type == trdos::kArrayType) warn(Note::Kind::ArrayAsBytes);
      if (call.runs && !trdos::autostart_of(sources[j])) {
        if (const auto first = trdos::first_line_of(sources[j])) {
          autostart[j] = first;
          plan.said.push_back(
              {Note::Kind::AutostartForRun, j, *first, {}, std::nullopt, call.loads, i});
        }
      }
      self(self, j);
    }
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (loaders[i].rewritable() && !loaded[i] && !placed[i]) place(place, i);
  }
  // Loaders that only load each other, round in a ring, start where they are.
  for (std::size_t i = 0; i < n; ++i) {
    if (loaders[i].rewritable() && !placed[i]) place(place, i);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!placed[i]) order.push_back(i);
  }
  // LOAD "" of the first loader stops at "0 OK" unless it starts by itself.
  if (!order.empty() && loaders[order[0]].rewritable() && !autostart[order[0]] &&
      !trdos::autostart_of(sources[order[0]])) {
    const std::size_t i = order[0];
    if (const auto first = trdos::first_line_of(sources[i])) {
      autostart[i] = first;
      plan.said.push_back({Note::Kind::AutostartForFirst, i, *first, {}, std::nullopt, {}, 0});
    }
  }

  plan.changes.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const bool rewrite = loaders[i].rewritable();
    if (rewrite || autostart[i]) {
      plan.changes[i] =
          LoaderPlan::Change{rewrite ? std::move(loaders[i]) : trdos::Loader{}, autostart[i]};
    }
  }
  return plan;
}

}  // namespace trdos
