// A 48K Spectrum in a real emulator, on an X server of its own, driven by
// the keyboard and read by its screen:
//
//   e2e::XServer x;                        // Xvfb on a free display
//   if (!x.started()) GTEST_SKIP() << x.why();
//   e2e::Emulator fuse(x, dir.path(), "game.tap");
//   ASSERT_TRUE(fuse.wait_for_start());    // the ROM's opening screen
//   fuse.type({"Return", "l", "o", "a", "d", "ctrl+p", "ctrl+p", "Return"});
//   auto shot = fuse.wait_for([&](const e2e::Picture& p) { return ...; });
//
// The emulator is Fuse (fuse-sdl) as a 48K machine with the OpenSE BASIC ROM,
// no sound, tape traps on (a ROM-loader tape loads at once). OpenSE BASIC
// takes keywords spelt out in letters, and '"' is Symbol Shift + P, which
// Fuse maps to Ctrl. Keys go in through xdotool with the pointer over the
// window (an X server with no window manager gives the keyboard to the
// window under the pointer); each is held long enough for the ROM's keyboard
// scan (a few frames) before the next.
//
// Screens are read with xwd, as whole windows: every wait polls until its
// condition holds or its deadline passes, and there is no fixed sleep. The
// destructors end the emulator and the X server, both started here.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace e2e {

using Clock = std::chrono::steady_clock;

inline constexpr const char* kOpenSeRom = "/usr/share/spectrum-roms/opense.rom";

// A screenshot, as mean brightness (0..255) of each pixel.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> light;

  // The share of pixels darker than a quarter of full brightness in the
  // middle of the picture (the Spectrum's paper, without the border).
  double dark_middle() const {
    if (width == 0 || height == 0) return 0;
    int dark = 0, all = 0;
    for (int y = height / 5; y < height * 4 / 5; ++y) {
      for (int x = width / 5; x < width * 4 / 5; ++x) {
        dark += light[static_cast<std::size_t>(y * width + x)] < 64;
        ++all;
      }
    }
    return static_cast<double>(dark) / all;
  }

  // How far apart two pictures are, in a way that animation hardly moves: the
  // mean brightness of an 8 x 6 grid of cells, cell against cell, as a
  // share of full brightness (0 the same, 1 black against white).
  double distance(const Picture& other) const {
    const auto a = grid();
    const auto b = other.grid();
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::fabs(a[i] - b[i]);
    return sum / static_cast<double>(a.size()) / 255.0;
  }

  bool operator==(const Picture&) const = default;

 private:
  std::array<double, 48> grid() const {
    std::array<double, 48> cells{};
    std::array<int, 48> counts{};
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const auto cell = static_cast<std::size_t>((y * 6 / height) * 8 + x * 8 / width);
        cells[cell] += light[static_cast<std::size_t>(y * width + x)];
        ++counts[cell];
      }
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (counts[i]) cells[i] /= counts[i];
    }
    return cells;
  }
};

// Reads an XWD file (the format xwd writes): a header of big-endian 32-bit
// words, a colour map, then the pixels; only 32 bits a pixel (a 24-bit X
// server) is read. nullopt for anything else.
inline std::optional<Picture> read_xwd(const std::vector<std::uint8_t>& d) {
  auto word = [&](std::size_t i) -> std::uint32_t {
    return static_cast<std::uint32_t>(d[4 * i] << 24 | d[4 * i + 1] << 16 | d[4 * i + 2] << 8 |
                                      d[4 * i + 3]);
  };
  if (d.size() < 100) return std::nullopt;
  const std::uint32_t header = word(0), width = word(4), height = word(5), order = word(7),
                      bits = word(11), per_line = word(12), red = word(14), green = word(15),
                      blue = word(16), colours = word(19);
  if (bits != 32 || width == 0 || height == 0) return std::nullopt;
  const std::size_t start = header + std::size_t{colours} * 12;
  if (d.size() < start + std::size_t{per_line} * height) return std::nullopt;
  auto channel = [](std::uint32_t v, std::uint32_t mask) {
    if (mask == 0) return 0u;
    while (!(mask & 1)) {
      mask >>= 1;
      v >>= 1;
    }
    return (v & mask) * 255u / mask;
  };
  Picture p;
  p.width = static_cast<int>(width);
  p.height = static_cast<int>(height);
  p.light.resize(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* px = &d[start + std::size_t{y} * per_line + std::size_t{x} * 4];
      const std::uint32_t v =
          order == 0 ? static_cast<std::uint32_t>(px[0] | px[1] << 8 | px[2] << 16 | px[3] << 24)
                     : static_cast<std::uint32_t>(px[0] << 24 | px[1] << 16 | px[2] << 8 | px[3]);
      p.light[std::size_t{y} * width + x] =
          static_cast<std::uint8_t>((channel(v, red) + channel(v, green) + channel(v, blue)) / 3);
    }
  }
  return p;
}

// A process started here, ended (and reaped) by the destructor.
class Child {
 public:
  Child() = default;
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        const std::string& log, int keep_fd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (keep_fd >= 0) posix_spawn_file_actions_adddup2(&actions, keep_fd, 3);
    std::vector<std::string> words = argv;
    std::vector<char*> args;
    for (auto& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    std::vector<std::string> vars = env;
    for (char** e = environ; *e; ++e) vars.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  Child(Child&& o) noexcept : pid_(o.pid_) { o.pid_ = -1; }
  Child& operator=(Child&& o) noexcept {
    std::swap(pid_, o.pid_);
    return *this;
  }
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto give_up = Clock::now() + std::chrono::seconds(5);
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (Clock::now() > give_up) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polling interval
    }
  }
  bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
};

inline std::vector<std::uint8_t> slurp_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Polls `done` every 100 ms until it holds or `deadline` passes.
inline bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto give_up = Clock::now() + deadline;
  while (!done()) {
    if (Clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // polling interval
  }
  return true;
}

// Xvfb on the first free display; `dir` holds its log.
class XServer {
 public:
  explicit XServer(const std::string& dir) : log_(dir + "/xvfb.log") {
    int fds[2];
    if (::pipe(fds) != 0) {
      why_ = "no pipe for Xvfb";
      return;
    }
    // -displayfd: Xvfb picks a free display and writes its number to fd 3.
    server_ = Child({"Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp"},
                    {}, log_, fds[1]);
    ::close(fds[1]);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string number;
    poll_until(
        [&] {
          char buf[16];
          const ssize_t got = ::read(fds[0], buf, sizeof buf);
          if (got > 0) number.append(buf, static_cast<std::size_t>(got));
          return number.find('\n') != std::string::npos || !server_.running();
        },
        std::chrono::seconds(20));
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
      why_ = "no X server could be started (Xvfb: " + tail_of_log() + ")";
      return;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
  }
  bool started() const { return !display_.empty(); }
  const std::string& display() const { return display_; }
  const std::string& why() const { return why_; }

 private:
  std::string tail_of_log() const {
    const auto bytes = slurp_bytes(log_);
    std::string text(bytes.begin(), bytes.end());
    if (text.size() > 300) text = text.substr(text.size() - 300);
    return text.empty() ? "it said nothing" : text;
  }
  std::string log_;
  Child server_;
  std::string display_;
  std::string why_;
};

class Emulator {
 public:
  // Starts Fuse on `x` with `tape`, its settings and log in `dir`; a 48K
  // machine, or with `machine` "128" a 128K one (the OpenSE ROM in both
  // ROM slots, so that it starts in the same BASIC).
  Emulator(const XServer& x, const std::string& dir, const std::string& tape,
           std::string machine = "48")
      : x_(x), dir_(dir), tape_(tape), machine_(std::move(machine)) {
    start();
  }

  // Until the emulator's window is up and shows the ROM's opening screen
  // (light paper, nothing dark in its middle). An emulator that gives up
  // before its window is up (SDL cannot always open a display that a machine
  // under load has only just made), or whose window does not show the opening
  // screen in time, is started again, a few times at most.
  bool wait_for_start() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (attempt > 0) start();
      const bool up = poll_until(
          [&] {
            if (!fuse_.running()) return true;  // it will not come up
            window_ = output_of("xdotool search --name Fuse");
            if (const auto nl = window_.find('\n'); nl != std::string::npos) window_.resize(nl);
            if (window_.empty()) return false;
            const auto p = screen();
            return p && p->dark_middle() < 0.01 && p->light[p->light.size() / 2] > 128;
          },
          std::chrono::seconds(attempt == 0 ? 30 : 20));
      if (up && fuse_.running()) {
        return shell("xdotool mousemove --window " + window_ + " 40 40");
      }
    }
    return false;
  }

  // Presses each key (xdotool's names) in turn, each held for 150 ms and
  // let go for 150 ms before the next, so that the ROM sees each once.
  void type(const std::vector<std::string>& keys) {
    std::string command = "xdotool";
    for (const auto& k : keys) {
      command += " keydown " + k + " sleep 0.15 keyup " + k + " sleep 0.15";
    }
    shell(command);
  }

  // The window as it looks now; nullopt if it cannot be read.
  std::optional<Picture> screen() {
    if (window_.empty()) return std::nullopt;
    const std::string file = dir_ + "/screen.xwd";
    if (!shell("xwd -silent -id " + window_ + " -out '" + file + "'")) return std::nullopt;
    return read_xwd(slurp_bytes(file));
  }

  // Polls the screen until `done` holds for it (then it is returned) or the
  // deadline passes (nullopt).
  std::optional<Picture> wait_for(const std::function<bool(const Picture&)>& done,
                                  std::chrono::milliseconds deadline = std::chrono::seconds(40)) {
    std::optional<Picture> last;
    const bool ok = poll_until(
        [&] {
          last = screen();
          return last && done(*last);
        },
        deadline);
    if (!ok) return std::nullopt;
    return last;
  }

  // Polls until the screen has stayed the same for `quiet` (the machine has
  // settled, as an editor waiting for a key does; a blinking cursor moves
  // the distance by far less than the 0.01 allowed) and returns it.
  std::optional<Picture> wait_until_settled(std::chrono::milliseconds quiet,
                                            std::chrono::milliseconds deadline) {
    std::optional<Picture> last;
    auto since = Clock::now();
    const bool ok = poll_until(
        [&] {
          auto now = screen();
          if (!now) return false;
          if (!last || now->distance(*last) > 0.01) {
            last = std::move(now);
            since = Clock::now();
            return false;
          }
          return Clock::now() - since >= quiet;
        },
        deadline);
    if (!ok) return std::nullopt;
    return last;
  }

  bool running() const { return fuse_.running(); }

  void start() {
    std::vector<std::string> args = {"fuse-sdl", "--machine", machine_};
    if (machine_ == "128") {
      args.insert(args.end(), {"--rom-128-0", kOpenSeRom, "--rom-128-1", kOpenSeRom});
    } else {
      args.insert(args.end(), {"--rom-48", kOpenSeRom});
    }
    args.insert(args.end(), {"--no-sound", "--traps", "--tape", tape_});
    fuse_ = Child(args, {"DISPLAY=" + x_.display(), "HOME=" + dir_, "SDL_AUDIODRIVER=dummy"},
                  dir_ + "/fuse.log");
  }

  std::string log() const {
    const auto bytes = slurp_bytes(dir_ + "/fuse.log");
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  bool shell(const std::string& command) {
    return std::system(("DISPLAY=" + x_.display() + " " + command + " >/dev/null 2>&1").c_str()) ==
           0;
  }
  std::string output_of(const std::string& command) {
    const std::string file = dir_ + "/out.txt";
    if (std::system(
            ("DISPLAY=" + x_.display() + " " + command + " >'" + file + "' 2>/dev/null").c_str()) !=
        0)
      return {};
    const auto bytes = slurp_bytes(file);
    return std::string(bytes.begin(), bytes.end());
  }

  const XServer& x_;
  std::string dir_;
  std::string tape_;
  std::string machine_;
  Child fuse_;
  std::string window_;
};

}  // namespace e2e
