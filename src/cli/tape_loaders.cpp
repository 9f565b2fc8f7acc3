#include "cli/tape_loaders.h"

#include <algorithm>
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

// A source's TR-DOS name (trailing blanks dropped) and type letter; nullopt
// for one that add would refuse for its header.
std::optional<tape::Wanted> key_of(const tape::Source& s) {
  if (s.bytes.size() < sizeof(tape::BETAHEADER)) return std::nullopt;
  tape::BETAHEADER h{};
  if (!tape::CHECKBETA(std::span(s.bytes).first<sizeof(tape::BETAHEADER)>(), h))
    return std::nullopt;
  std::string name(h.FNAME.begin(), h.FNAME.end());
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return tape::Wanted{name, static_cast<char>(h.FTYPE)};
}

// The folder part of a path: for a file of a disk image, the image.
std::string_view container_of(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// A TR-DOS name and type as one string, to look files up by.
std::string lookup_key(const tape::Wanted& w) {
  return w.name + '.' + w.type;
}

std::string shown(const tape::Wanted& w) {
  return files::printable(w.name + "." + std::string(1, w.type));
}

}  // namespace

LoaderPlan plan_tape_loaders(std::vector<tape::Source> sources) {
  LoaderPlan plan;
  const std::size_t n = sources.size();
  std::vector<tape::Loader> loaders(n);
  std::vector<std::optional<tape::Wanted>> keys(n);
  std::vector<std::string> names(n);
  for (std::size_t i = 0; i < n; ++i) {
    loaders[i] = tape::read_loader(sources[i]);
    keys[i] = key_of(sources[i]);
    names[i] = files::printable(sources[i].FILENAME);
  }

  // The files of the run by name and type, and in run order within one.
  std::vector<std::pair<std::string, std::size_t>> by_key;
  by_key.reserve(n);
  for (std::size_t j = 0; j < n; ++j) {
    if (keys[j]) by_key.emplace_back(lookup_key(*keys[j]), j);
  }
  std::sort(by_key.begin(), by_key.end());

  // The file each call of a rewritten loader loads: one of the same image
  // first, then the first of the run.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::vector<std::size_t>> targets(n);
  std::vector<bool> loaded(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    if (!loaders[i].calls_trdos()) continue;
    if (!loaders[i].rewritable()) {
      const tape::TrdosCall& c = *loaders[i].first_refusal();
      plan.err.push_back(names[i] + ": left as it is: line " + std::to_string(c.line) + ": " +
                         files::printable(c.why));
      continue;
    }
    for (const tape::TrdosCall& call : loaders[i].calls) {
      plan.out.push_back(names[i] + ": line " + std::to_string(call.line) + ": " +
                         files::printable(call.after));
      std::size_t found = kNone;
      const std::pair<std::string, std::size_t> wanted{lookup_key(call.loads), 0};
      const auto [same, same_end] =
          std::equal_range(by_key.begin(), by_key.end(), wanted,
                           [](const auto& a, const auto& b) { return a.first < b.first; });
      for (auto it = same; it != same_end; ++it) {
        const std::size_t j = it->second;
        if (found == kNone) found = j;
        if (container_of(sources[j].FILENAME) == container_of(sources[i].FILENAME)) {
          found = j;
          break;
        }
      }
      targets[i].push_back(found);
      if (found != kNone && found != i) loaded[found] = true;
    }
  }

  std::vector<bool> placed(n, false);
  std::vector<std::size_t> order;
  std::vector<std::optional<std::uint16_t>> autostart(n);
  // A loader, then what it loads, depth first.
  auto place = [&](auto& self, std::size_t i) -> void {
    placed[i] = true;
    order.push_back(i);
    if (!loaders[i].rewritable()) return;
    for (std::size_t k = 0; k < targets[i].size(); ++k) {
      const tape::TrdosCall& call = loaders[i].calls[k];
      const std::size_t j = targets[i][k];
      const auto where = [&] { return names[i] + ": line " + std::to_string(call.line); };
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
          plan.out.push_back(names[j] + ": autostart line " + std::to_string(*first) +
                             " given, for RUN \"" + files::printable(call.loads.name) + "\" in " +
                             names[i]);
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

  std::string line = "tape order:";
  for (std::size_t k = 0; k < order.size(); ++k) line += (k ? ", " : " ") + names[order[k]];
  plan.out.push_back(std::move(line));

  plan.sources.reserve(n);
  static const tape::Loader kUnchanged;
  for (const std::size_t i : order) {
    const bool rewrite = loaders[i].rewritable();
    if (!rewrite && !autostart[i]) {
      plan.sources.push_back(std::move(sources[i]));
      continue;
    }
    plan.sources.push_back(
        tape::rewrite_source(sources[i], rewrite ? loaders[i] : kUnchanged, autostart[i]));
  }
  return plan;
}

}  // namespace cli
