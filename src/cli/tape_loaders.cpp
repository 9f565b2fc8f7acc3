#include "cli/tape_loaders.h"

#include <algorithm>
#include <array>
#include <compare>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "files/printable.h"
#include "tape/beta.h"
#include "tape/formats.h"
#include "tape/loaders.h"

namespace cli {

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
std::optional<Key> key_of(const tape::Source& s) {
  if (s.bytes.size() < sizeof(tape::BETAHEADER)) return std::nullopt;
  tape::BETAHEADER h{};
  if (!tape::CHECKBETA(std::span(s.bytes).first<sizeof(tape::BETAHEADER)>(), h))
    return std::nullopt;
  return key(h.FNAME, static_cast<char>(h.FTYPE));
}

// The key of a file a call asks for (its name has at most 8 characters).
Key key_of(const tape::Wanted& w) {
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

std::string shown(const tape::Wanted& w) {
  return files::printable(w.name + "." + std::string(1, w.type));
}

}  // namespace

LoaderPlan plan_tape_loaders(std::span<const tape::Source> sources) {
  LoaderPlan plan;
  const std::size_t n = sources.size();
  const auto name = [&](std::size_t i) { return files::printable(sources[i].FILENAME); };
  // "<file>: line <n>", the opening of what is said of one call.
  const auto at_line = [&](std::string& out, std::size_t i, const tape::TrdosCall& call) {
    files::append_printable(out, sources[i].FILENAME);
    out += ": line ";
    out += std::to_string(call.line);
  };

  // The files of the run by name and type, and in run order within one.
  std::vector<tape::Loader> loaders(n);
  std::vector<std::pair<Key, std::size_t>> by_key;
  by_key.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    loaders[i] = tape::read_loader(sources[i]);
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
      const tape::TrdosCall& c = *loaders[i].first_refusal();
      plan.err.push_back(name(i) + ": left as it is: line " + std::to_string(c.line) + ": " +
                         files::printable(c.why));
      continue;
    }
    first_target[i] = targets.size();
    for (const tape::TrdosCall& call : loaders[i].calls) {
      at_line(plan.out, i, call);
      plan.out += ": ";
      files::append_printable(plan.out, call.after);
      plan.out += '\n';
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
      const tape::TrdosCall& call = loaders[i].calls[k];
      const std::size_t j = targets[first_target[i] + k];
      const auto where = [&] {
        std::string w;
        at_line(w, i, call);
        return w;
      };
      if (j == kNone) {
        plan.err.push_back(where() + " asks for " + shown(call.loads) +
                           ", which this run does not add");
        continue;
      }
      if (placed[j]) {
        plan.err.push_back(where() + " asks for " + shown(call.loads) +
                           " again: the tape holds it once, where it was first loaded");
        continue;
      }
      if (call.loads.type == 'D') {
        plan.err.push_back(where() + " loads " + shown(call.loads) +
                           " as an array, but it goes on the tape as bytes, which LOAD DATA "
                           "does not take");
      }
      if (call.runs && !tape::autostart_of(sources[j])) {
        if (const auto first = tape::first_line_of(sources[j])) {
          autostart[j] = first;
          plan.out += name(j) + ": autostart line " + std::to_string(*first) +
                      " given, for RUN \"" + files::printable(call.loads.name) + "\" in " +
                      name(i) + '\n';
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
      !tape::autostart_of(sources[order[0]])) {
    const std::size_t i = order[0];
    if (const auto first = tape::first_line_of(sources[i])) {
      autostart[i] = first;
      plan.out += name(i) + ": autostart line " + std::to_string(*first) +
                  " given, so that LOAD \"\" runs it\n";
    }
  }

  plan.out += "tape order:";
  for (std::size_t k = 0; k < order.size(); ++k) {
    plan.out += k ? ", " : " ";
    files::append_printable(plan.out, sources[order[k]].FILENAME);
  }
  plan.out += '\n';

  plan.changes.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const bool rewrite = loaders[i].rewritable();
    if (rewrite || autostart[i]) {
      plan.changes[i] =
          LoaderPlan::Change{rewrite ? std::move(loaders[i]) : tape::Loader{}, autostart[i]};
    }
  }
  return plan;
}

}  // namespace cli
