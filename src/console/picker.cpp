#include "console/picker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <system_error>

#include "console/dir_listing.h"
#include "files/file.h"

namespace console {

namespace {

// Status values of GETFILENAME besides the run-time codes of a failed read.
constexpr std::uint16_t kOk = 0;
constexpr std::uint16_t kNoEntries = 2;
constexpr std::uint16_t kNoMemory = 4;
constexpr std::uint16_t kTooNarrow = 5;

constexpr int kCellWidth = 15;
constexpr int kHintWidth = 13;  // the scroll hint ends three cells before the right corner

std::string join(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (path != "/") path += '/';
  path += name;
  return path;
}

// The folder above `dir`, taken from the path as shown (so that ".." leads
// back the way the user came, also through a linked folder).
std::string parent_of(const std::string& dir) {
  std::size_t slash = dir.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : dir.substr(0, slash);
}

// The run-time error code for the errno of a failed directory open or read:
// the same mapping as every other file service.
std::uint16_t code_for_errno(files::Sys& sys, int err, const std::string& dir) {
  return static_cast<std::uint16_t>(files::error_code_for(sys, err, dir));
}

// The cells a text takes on the screen.
int cells_of(std::u32string_view text) {
  int n = 0;
  for (char32_t ch : text) n += cell_width(ch);
  return n;
}

// The longest start of `text` that fits in `room` cells.
std::u32string_view head(std::u32string_view text, int room) {
  std::size_t n = 0;
  for (int used = 0; n < text.size() && used + cell_width(text[n]) <= room; ++n)
    used += cell_width(text[n]);
  return text.substr(0, n);
}

// The longest end of `text` that fits in `room` cells.
std::u32string_view tail(std::u32string_view text, int room) {
  std::size_t n = text.size();
  for (int used = 0; n > 0 && used + cell_width(text[n - 1]) <= room; --n)
    used += cell_width(text[n - 1]);
  return text.substr(n);
}

bool is_blank(char32_t ch) {
  return ch == U' ' || ch == 0xA0 || ch == 0x1680 || (ch >= 0x2000 && ch <= 0x200A) ||
         ch == 0x202F || ch == 0x205F || ch == 0x3000;
}

bool is_way_back(const DirEntry& entry) {
  return entry.is_dir && entry.name == "..";
}

// An entry as the list and the bottom line show it: its name as the file
// system spells it (unsafe characters as "?"), and "/" behind a folder's.
// A name that could be taken for the way back or for a folder ("../" as the
// name of a file in a disk image, "..", or a folder ".. ") is put in quotes:
// one that, without its trailing blanks, is "." or ".." or ends in "/".
std::u32string shown_name(const DirEntry& entry) {
  std::u32string name = printable_chars(entry.name);
  if (!is_way_back(entry)) {
    std::u32string_view bare = name;
    while (!bare.empty() && is_blank(bare.back())) bare.remove_suffix(1);
    if (bare == U"." || bare == U".." || (!bare.empty() && bare.back() == U'/'))
      name = U"\"" + name + U"\"";
  }
  return entry.is_dir ? name + U"/" : name;
}

enum class Move { Up, Down, Left, Right, PgUp, PgDn, Home, End };

struct MoveKey {
  std::uint8_t scan;
  Move move;
};

constexpr MoveKey kMoveKeys[] = {
    {0x48, Move::Up},   {0x50, Move::Down}, {0x4B, Move::Left}, {0x4D, Move::Right},
    {0x49, Move::PgUp}, {0x51, Move::PgDn}, {0x47, Move::Home}, {0x4F, Move::End},
};

// Where the window stands and how many cells it offers.
struct Frame {
  int left;
  int top;
  int columns;   // name columns that fit on the screen
  int max_rows;  // name rows between the frame lines
  int right() const { return left + columns * kCellWidth + 1; }
};

// The list as the window shows it: the entries run down the columns of
// `rows` cells; the window shows `columns` consecutive columns of them,
// starting at `first_col`.
class View {
 public:
  View(const DirListing& listing, const Frame& frame)
      : count_(static_cast<int>(listing.entries.size())),
        columns_(frame.columns),
        rows_(std::min(frame.max_rows, (count_ + frame.columns - 1) / frame.columns)) {
    // The highlight starts on the first file, or the first entry if there is none.
    std::size_t first = listing.dir_count < listing.entries.size() ? listing.dir_count : 0;
    selected_ = static_cast<int>(first);
    show_selected();
  }

  int rows() const { return rows_; }
  int selected() const { return selected_; }
  int first_col() const { return first_col_; }
  int count() const { return count_; }
  bool scrolls() const { return total_cols() > columns_; }
  int first_shown() const { return first_col_ * rows_; }
  int end_shown() const { return std::min(count_, (first_col_ + columns_) * rows_); }

  void apply(Move move) {
    const int page = rows_ * columns_;
    switch (move) {
      case Move::Up:
        selected_ = std::max(selected_ - 1, 0);
        break;
      case Move::Down:
        selected_ = std::min(selected_ + 1, count_ - 1);
        break;
      case Move::Left:
        if (selected_ >= rows_) selected_ -= rows_;
        break;
      case Move::Right:
        // Into the next column, or onto the last entry if that column is too short.
        if (selected_ / rows_ + 1 < total_cols())
          selected_ = std::min(selected_ + rows_, count_ - 1);
        break;
      case Move::PgUp:
        selected_ = std::max(selected_ - page, 0);
        first_col_ = std::max(first_col_ - columns_, 0);
        break;
      case Move::PgDn:
        selected_ = std::min(selected_ + page, count_ - 1);
        first_col_ = std::min(first_col_ + columns_, std::max(total_cols() - columns_, 0));
        break;
      case Move::Home:
        selected_ = 0;
        break;
      case Move::End:
        selected_ = count_ - 1;
        break;
    }
    show_selected();
  }

 private:
  int total_cols() const { return (count_ + rows_ - 1) / rows_; }

  // Scrolls as little as needed to bring the highlight into the window.
  void show_selected() {
    int col = selected_ / rows_;
    if (col < first_col_) first_col_ = col;
    if (col >= first_col_ + columns_) first_col_ = col - columns_ + 1;
  }

  int count_;
  int columns_;
  int rows_;
  int selected_ = 0;
  int first_col_ = 0;
};

// Writes `text` from (col, row) on, measured in cells; returns the column behind it.
int put_text(Screen& screen, int col, int row, std::u32string_view text, Attr attr) {
  for (char32_t ch : text) col += screen.place(col, row, ch, attr);
  return col;
}

// One cell's text: a blank and the shown name, cut with "~" when it is wider
// than the cell (a folder keeps its "/"), padded with blanks to the cell's
// width in cells.
std::u32string cell_text(const DirEntry& entry) {
  std::u32string name = shown_name(entry);
  const int room = kCellWidth - 1;
  if (cells_of(name) > room) {
    const int slash = entry.is_dir ? 1 : 0;
    std::u32string cut(head(name, room - 1 - slash));
    cut += U'~';
    if (entry.is_dir) cut += U'/';
    name = std::move(cut);
  }
  std::u32string text = U" " + name;
  text.append(static_cast<std::size_t>(kCellWidth - cells_of(text)), U' ');
  return text;
}

// The frame's lines and corners, rows frame.top to `bottom`, and the title
// centred on its top line.
void draw_frame(Screen& screen, const Frame& frame, int bottom, std::u32string_view title,
                const PICKCOLORARRAY& colors) {
  const Attr frame_attr = colors[FRAMEATTR];
  const int right = frame.right();
  // Through place(), so that a wide character of the text under the frame
  // loses both its halves, not one.
  screen.place(frame.left, frame.top, U'╒', frame_attr);
  screen.place(right, frame.top, U'╕', frame_attr);
  screen.place(frame.left, bottom, U'╘', frame_attr);
  screen.place(right, bottom, U'╛', frame_attr);
  for (int c = frame.left + 1; c < right; ++c) {
    screen.place(c, frame.top, U'═', frame_attr);
    screen.place(c, bottom, U'═', frame_attr);
  }
  for (int r = frame.top + 1; r < bottom; ++r) {
    screen.place(frame.left, r, U'│', frame_attr);
    screen.place(right, r, U'│', frame_attr);
  }

  const int inner = right - frame.left - 1;
  std::u32string_view cut = head(title, inner);
  put_text(screen, frame.left + 1 + (inner - cells_of(cut)) / 2, frame.top, cut,
           colors[HEADERATTR]);
}

// The bottom line's texts. " first-last/total " centred in the hint's cells;
// the name before it may run up to the frame line just left of it, or
// without a hint up to the one left of the corner.
void draw_bottom_line(Screen& screen, const Frame& frame, int bottom, const View& view,
                      const DirListing& listing, const PICKCOLORARRAY& colors) {
  const int right = frame.right();
  int name_end = right - 1;  // the first column the name must leave alone
  if (view.scrolls()) {
    char hint[32];
    std::snprintf(hint, sizeof hint, " %d-%d/%d ", view.first_shown() + 1, view.end_shown(),
                  view.count());
    std::u32string text(hint, hint + std::strlen(hint));
    text.resize(std::min<std::size_t>(text.size(), kHintWidth));
    const int hint_start = right - 3 - kHintWidth + 1;
    const int at = hint_start + (kHintWidth - static_cast<int>(text.size())) / 2;
    put_text(screen, at, bottom, text, colors[HEADERATTR]);
    name_end = at - 1;
  }

  // The cells cut long names, so the highlighted one is also shown whole on the
  // bottom line, from the second cell after the corner on, with a blank either
  // side. A name longer still keeps its end: names often differ only there.
  const int name_start = frame.left + 2;
  const int room = name_end - name_start - 2;
  if (room >= 2) {
    const DirEntry& entry = listing.entries[static_cast<std::size_t>(view.selected())];
    std::u32string name = shown_name(entry);
    if (cells_of(name) > room) name = U"~" + std::u32string(tail(name, room - 1));
    put_text(screen, name_start, bottom, U" " + name + U" ", colors[HEADERATTR]);
  }
}

// The cells of the shown columns, blank past the last entry.
void draw_cells(Screen& screen, const Frame& frame, const View& view, const DirListing& listing,
                const PICKCOLORARRAY& colors) {
  for (int vc = 0; vc < frame.columns; ++vc) {
    for (int r = 0; r < view.rows(); ++r) {
      const int index = (view.first_col() + vc) * view.rows() + r;
      const int col = frame.left + 1 + vc * kCellWidth;
      const int row = frame.top + 1 + r;
      if (index >= view.count()) {
        put_text(screen, col, row, std::u32string(kCellWidth, U' '), colors[WINDOWATTR]);
        continue;
      }
      const DirEntry& entry = listing.entries[static_cast<std::size_t>(index)];
      const bool high = index == view.selected();
      Attr attr = entry.is_dir ? colors[high ? ALTHIGH : ALTNORMAL]
                               : colors[high ? SELECTATTR : WINDOWATTR];
      put_text(screen, col, row, cell_text(entry), attr);
    }
  }
}

void draw(Screen& screen, const Frame& frame, const View& view, const DirListing& listing,
          std::u32string_view title, const PICKCOLORARRAY& colors) {
  const int bottom = frame.top + view.rows() + 1;
  draw_frame(screen, frame, bottom, title, colors);
  draw_bottom_line(screen, frame, bottom, view, listing, colors);
  draw_cells(screen, frame, view, listing, colors);
}

// Reads one key; an extended key is returned as its move, anything else not at all.
std::optional<Move> read_move(Console& console, Key first) {
  if (first != 0) return std::nullopt;
  Key scan = console.READKEY();
  for (const MoveKey& k : kMoveKeys) {
    if (k.scan == scan) return k.move;
  }
  return std::nullopt;
}

// Where the picker is: a folder of the file system, or a file it opened like
// one (through FolderFiles). Each says what it lists, what its title shows,
// and where Enter on one of its entries leads.
class Place {
 public:
  virtual ~Place() = default;
  // The listing; on failure `status` and `why` say what went wrong.
  virtual DirListing list(std::string_view mask, std::uint16_t& status, std::string& why) = 0;
  // The path in the title, with a "/" after it where one is due.
  virtual std::string title() const = 0;
  struct Step {
    std::string chosen;           // a file chosen: its path
    std::unique_ptr<Place> next;  // or the place to go to
  };
  virtual Step enter(const DirEntry& entry) = 0;
};

class FolderPlace;

// What a place reaches the file system through: the calls, and the files that
// open like a folder (none when null).
struct Reach {
  files::Sys* sys;
  FolderFiles* files;
};

// A file opened like a folder: ".." and the names it holds.
class HeldPlace final : public Place {
 public:
  HeldPlace(std::string path, std::string folder, std::vector<std::string> names, Reach reach)
      : path_(std::move(path)),
        folder_(std::move(folder)),
        names_(std::move(names)),
        reach_(reach) {}
  DirListing list(std::string_view, std::uint16_t&, std::string&) override {
    DirListing listing;
    listing.entries.reserve(names_.size() + 1);
    listing.entries.push_back({"..", true});
    listing.dir_count = 1;
    for (const std::string& name : names_) listing.entries.push_back({name, false});
    return listing;
  }
  std::string title() const override { return path_ + "/"; }
  Step enter(const DirEntry& entry) override;

 private:
  std::string path_;    // the file's path
  std::string folder_;  // the folder that holds it, where ".." leads
  std::vector<std::string> names_;
  Reach reach_;
};

class FolderPlace final : public Place {
 public:
  FolderPlace(std::string dir, Reach reach) : dir_(std::move(dir)), reach_(reach) {}
  DirListing list(std::string_view mask, std::uint16_t& status, std::string& why) override {
    DirListing listing = list_directory(*reach_.sys, dir_, mask);
    if (listing.error != 0) {
      why = "cannot list " + dir_ + ": " + std::strerror(listing.error);
      status = code_for_errno(*reach_.sys, listing.error, dir_);
    } else if (listing.entries.empty()) {
      why = "cannot list " + dir_ + ": it has no entries at all";
      status = kNoEntries;
    }
    return listing;
  }
  std::string title() const override { return join(dir_, ""); }
  Step enter(const DirEntry& entry) override {
    if (entry.is_dir) {
      return {{},
              std::make_unique<FolderPlace>(
                  entry.name == ".." ? parent_of(dir_) : join(dir_, entry.name), reach_)};
    }
    std::string path = join(dir_, entry.name);
    // A file that holds others opens like a folder; anything else is chosen.
    if (reach_.files != nullptr) {
      if (auto names = reach_.files->open(path)) {
        return {{}, std::make_unique<HeldPlace>(std::move(path), dir_, std::move(*names), reach_)};
      }
    }
    return {std::move(path), nullptr};
  }

 private:
  std::string dir_;
  Reach reach_;
};

Place::Step HeldPlace::enter(const DirEntry& entry) {
  if (entry.is_dir) return {{}, std::make_unique<FolderPlace>(folder_, reach_)};  // ".."
  return {path_ + "/" + entry.name, nullptr};
}

std::uint16_t pick(Console& console, std::string_view mask, const Frame& frame,
                   const PICKCOLORARRAY& colors, const Screen& saved, std::string& FILENAME,
                   std::string& why, Reach reach) {
  std::error_code ec;
  std::string dir = std::filesystem::current_path(ec).string();
  if (ec) {
    why = "cannot find the current folder: " + ec.message();
    return code_for_errno(*reach.sys, ec.value(), "");
  }
  std::unique_ptr<Place> place = std::make_unique<FolderPlace>(dir, reach);

  for (;;) {
    std::uint16_t status = kOk;
    const DirListing listing = place->list(mask, status, why);
    if (status != kOk) return status;
    const std::u32string title = printable_chars(" " + place->title() + std::string(mask) + " ");
    View view(listing, frame);
    console.screen() = saved;
    console.screen().set_cursor_visible(false);

    for (;;) {
      draw(console.screen(), frame, view, listing, title, colors);
      Key key = console.READKEY();
      if (key == 27) return kOk;
      if (key == 13) break;
      if (std::optional<Move> move = read_move(console, key)) view.apply(*move);
    }

    Place::Step step = place->enter(listing.entries[static_cast<std::size_t>(view.selected())]);
    if (!step.next) {
      FILENAME = std::move(step.chosen);
      return kOk;
    }
    place = std::move(step.next);
  }
}

// Puts the screen back as it was found, on every way out.
class ScreenKeeper {
 public:
  explicit ScreenKeeper(Console& console) : console_(console), saved_(console.screen()) {}
  ~ScreenKeeper() {
    console_.screen() = saved_;
    console_.refresh();
  }
  ScreenKeeper(const ScreenKeeper&) = delete;
  ScreenKeeper& operator=(const ScreenKeeper&) = delete;
  const Screen& saved() const { return saved_; }

 private:
  Console& console_;
  Screen saved_;
};

}  // namespace

std::uint16_t GETFILENAME(Console& console, std::string_view mask, std::uint8_t /*file_attr*/,
                          int left_col, int top_row, int bottom_row, int columns,
                          const PICKCOLORARRAY& colors, std::string& FILENAME, std::string* why,
                          FolderFiles* files, files::Sys& sys) {
  // Every kind of entry is eligible on this host, so the attribute mask is not consulted.
  FILENAME.clear();
  std::string reason;
  const Screen& screen = console.screen();
  Frame frame{left_col, top_row, 0, std::min(bottom_row, screen.rows()) - top_row - 1};
  if (left_col >= 1) frame.columns = std::min(columns, (screen.cols() - left_col - 1) / kCellWidth);
  std::uint16_t status = kTooNarrow;
  if (frame.columns < 1 || top_row < 1 || frame.max_rows < 1) {
    reason = "the screen has no room for the file list";
  } else {
    try {
      ScreenKeeper keeper(console);
      Console::BreakIgnored no_break(console);
      status =
          pick(console, mask, frame, colors, keeper.saved(), FILENAME, reason, Reach{&sys, files});
    } catch (const std::bad_alloc&) {
      status = kNoMemory;
      reason = "not enough memory for the file list";
    }
  }
  if (status != kOk) FILENAME.clear();
  if (why != nullptr) *why = status == kOk ? std::string() : reason;
  return status;
}

}  // namespace console
