// Runs the real program in a real terminal: a tmux pane on a tmux server of
// its own, in an empty temporary working directory, with LANG=C.UTF-8.
//
//   e2e::TmuxSession s;                        // 80 x 25, runs ZXREEL_BINARY
//                                              //   (or s(80, 24), or s(options))
//   ASSERT_TRUE(s.wait_for("Enter tape file name")) << s.transcript();
//   s.type("game.spc");                        // literal text, UTF-8 welcome
//   s.press("Enter");                          // tmux key names: Enter, Escape, BSpace,
//                                              //   Up, F5, M-n (Alt+N), C-c, ...
//   s.send_bytes("\033[1;5D");                  // raw bytes, sent at once
//   ASSERT_TRUE(s.wait_for_row(7, "tape file name is game.spc"));
//   s.type("4");
//   EXPECT_EQ(s.wait_for_exit(), 0);
//
// Rules of use:
// - Never sleep: wait for what the screen must show (wait_for, wait_for_row,
//   wait_until) before the next key; every wait gives up at a deadline and
//   returns false, and the test then fails with the screen in its message.
// - Wait for the program's first screen before the first key (until it runs,
//   the terminal is not in raw mode yet).
// - After Escape, wait for its effect before the next key: an Esc followed
//   at once by another key is read as Alt and that key.
// - Once the program has ended, tmux writes "Pane is dead ..." on the bottom
//   row and the screen moves up one row; look for the last output with
//   wait_for (which also searches the lines scrolled off the top) rather than
//   by row number.
//
// Rows and columns are counted from 1. Rows come back as UTF-8 with trailing
// blanks removed. The destructor ends the tmux server and removes the
// directories.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace e2e {

using Clock = std::chrono::steady_clock;
// Generous, for the sanitizer build on a busy machine; a passing wait ends as
// soon as the text is there.
inline constexpr std::chrono::milliseconds kDeadline{15000};

struct SessionOptions {
  int cols = 80;
  int rows = 25;
  std::string program = ZXREEL_BINARY;
  // Shell redirections for the program, run in the working directory:
  // e.g. "</dev/null" or "2>err.txt".
  std::string redirects;
  // Extra environment for the program, e.g. {"LC_ALL=C"} or {"TERM=vt100"}
  // (set for the program itself, so that it overrides the TERM tmux gives).
  std::vector<std::string> environment;
  // The program's working directory, relative to dir(); made before it starts.
  std::string start_in;
  // Shell commands run in the pane before the program, e.g. "stty intr ^X".
  std::string prelude;
};

class TmuxSession {
 public:
  // A terminal of that size running ZXREEL_BINARY.
  TmuxSession(int cols, int rows) : TmuxSession(sized(cols, rows)) {}

  explicit TmuxSession(SessionOptions options = {}) : rows_(options.rows) {
    root_ = root_dir_.path();
    dir_ = root_ / "work";
    std::filesystem::create_directory(dir_);
    std::filesystem::path start = dir_;
    if (!options.start_in.empty()) {
      start /= options.start_in;
      std::filesystem::create_directories(start);
    }
    {
      // Options that must hold before the program starts (a program that
      // exits at once must still leave its pane and exit status behind).
      std::ofstream conf(root_ / "tmux.conf");
      conf << "set -g remain-on-exit on\n"
              "set -g status off\n"
              "set -g history-limit 2000\n"
              "set -g default-shell /bin/sh\n";
    }
    // The shell runs the program as its one child and then records its exit
    // status in a file: tmux 3.3 sometimes marks a pane dead without ever
    // filling in pane_dead_status, so the pane's own status cannot be relied on.
    std::string status = shell_quote((root_ / "status").string());
    std::string command;
    if (!options.prelude.empty()) command = options.prelude + " && ";
    for (const std::string& var : options.environment) {
      std::size_t eq = var.find('=');
      command += var.substr(0, eq + 1) + shell_quote(var.substr(eq + 1)) + " ";
    }
    command += shell_quote(options.program);
    if (!options.redirects.empty()) command += " " + options.redirects;
    command += "; echo $? >" + status + ".new && mv " + status + ".new " + status;
    std::vector<std::string> args = {"new-session", "-d",
                                     "-s",          kSession,
                                     "-x",          std::to_string(options.cols),
                                     "-y",          std::to_string(options.rows),
                                     "-c",          start.string(),
                                     "-e",          "LANG=C.UTF-8"};
    args.push_back(command);
    Run started = tmux(std::move(args));
    if (started.status != 0) {
      std::filesystem::remove_all(root_);
      throw std::runtime_error("tmux new-session failed: " + started.out);
    }
  }

  ~TmuxSession() {
    // Whatever the pane still runs goes down with the server. A hang-up alone
    // is not enough: a sanitizer build whose terminal vanishes can stall in
    // its exit-time leak check and would spin on long after the test.
    // The pane's shell, while it lives, goes first: once the program is gone
    // it would write the exit status into the folder after it has been
    // removed, and leave the folder behind.
    const std::string shell = display("#{pane_pid}");
    std::vector<pid_t> left;
    collect_descendants(shell, left);
    if (!shell.empty() && display("#{pane_dead}") == "0")
      ::kill(static_cast<pid_t>(std::stol(shell)), SIGKILL);
    tmux({"kill-server"});
    for (pid_t p : left) ::kill(p, SIGKILL);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // The program's working directory; empty when it starts.
  const std::filesystem::path& dir() const { return dir_; }

  // Sends text as it is, each character a key.
  void type(std::string_view text) const {
    tmux({"send-keys", "-t", kSession, "-l", "--", std::string(text)});
  }
  // Sends one key by its tmux name.
  void press(std::string_view key) const { tmux({"send-keys", "-t", kSession, std::string(key)}); }
  // Sends bytes exactly as given, at once, as a terminal sends the escape
  // sequence of one key (e.g. "\033[2;2~", Shift+Insert in xterm's form).
  void send_bytes(std::string_view bytes) const {
    std::vector<std::string> args = {"send-keys", "-t", kSession, "-H"};
    static constexpr char kHex[] = "0123456789abcdef";
    for (char c : bytes) {
      auto b = static_cast<unsigned char>(c);
      args.push_back({kHex[b >> 4], kHex[b & 0x0F]});
    }
    tmux(std::move(args));
  }

  // Resizes the terminal, as a user dragging the window's corner would.
  void resize(int cols, int rows) {
    tmux({"resize-window", "-t", kSession, "-x", std::to_string(cols), "-y", std::to_string(rows)});
    rows_ = rows;
  }

  // The visible screen, one string per row (exactly as many as the pane has rows).
  std::vector<std::string> rows() const {
    std::vector<std::string> lines = split_lines(tmux({"capture-pane", "-p", "-t", kSession}).out);
    lines.resize(static_cast<std::size_t>(rows_));
    return lines;
  }
  std::string row(int n) const {
    if (n < 1 || n > rows_) return {};
    return rows()[static_cast<std::size_t>(n - 1)];
  }
  // The visible screen with each cell's colours and attributes, as escape
  // sequences; two screens that look alike compare equal.
  std::string screen_with_attributes() const {
    return tmux({"capture-pane", "-p", "-e", "-t", kSession}).out;
  }
  // The cursor as (column, row).
  std::pair<int, int> cursor() const {
    std::istringstream in(display("#{cursor_x} #{cursor_y}"));
    int x = -1, y = -1;
    in >> x >> y;
    return {x + 1, y + 1};
  }
  // Everything the pane holds, lines scrolled off the top included, a line
  // that wrapped at the right edge joined again; for searching and for
  // failure messages.
  std::string transcript() const {
    return tmux({"capture-pane", "-p", "-J", "-S", "-", "-t", kSession}).out;
  }

  // Waits until `done` holds; false at the deadline.
  bool wait_until(const std::function<bool()>& done,
                  std::chrono::milliseconds deadline = kDeadline) const {
    auto give_up = Clock::now() + deadline;
    for (;;) {
      if (done()) return true;
      if (Clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polling interval
    }
  }
  // Waits until the text appears anywhere in the transcript.
  bool wait_for(std::string_view text, std::chrono::milliseconds deadline = kDeadline) const {
    return wait_until([&] { return transcript().find(text) != std::string::npos; }, deadline);
  }
  // Waits until row n reads exactly `text` (trailing blanks aside).
  bool wait_for_row(int n, std::string_view text,
                    std::chrono::milliseconds deadline = kDeadline) const {
    return wait_until([&] { return row(n) == text; }, deadline);
  }

  // Waits for the program to end; its exit status, or nullopt at the
  // deadline. A program ended by a signal gives 128 + the signal's number.
  std::optional<int> wait_for_exit(std::chrono::milliseconds deadline = kDeadline) const {
    std::optional<int> status;
    wait_until(
        [&] {
          std::ifstream in(root_ / "status");
          int code = -1;
          if (!(in >> code)) return false;
          status = code;
          return true;
        },
        deadline);
    return status;
  }

  // The program's process id, once it runs (0 if it never did).
  pid_t pid() const {
    pid_t found = 0;
    wait_until([&] {
      std::string shell = display("#{pane_pid}");
      std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
      return static_cast<bool>(children >> found);
    });
    return found;
  }
  // The terminal's title, as the program may have set it.
  std::string title() const { return display("#{pane_title}"); }

  // Sends a signal to the program, e.g. SIGINT for Ctrl-Break.
  void signal(int sig) const {
    if (pid_t p = pid(); p > 0) ::kill(p, sig);
  }

 private:
  static constexpr const char* kSession = "zx";

  struct Run {
    int status = -1;
    std::string out;  // standard output and standard error together
  };

  // Every process below `pid` (a decimal number; empty gives none).
  static void collect_descendants(const std::string& pid, std::vector<pid_t>& out) {
    if (pid.empty()) return;
    std::ifstream children("/proc/" + pid + "/task/" + pid + "/children");
    for (pid_t child = 0; children >> child;) {
      out.push_back(child);
      collect_descendants(std::to_string(child), out);
    }
  }

  std::string display(const char* format) const {
    std::string out = tmux({"display-message", "-p", "-t", kSession, format}).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  // Runs one tmux command against this session's own server and collects
  // what it prints.
  Run tmux(std::vector<std::string> args) const {
    std::string socket = (root_ / "socket").string();
    std::string conf = (root_ / "tmux.conf").string();
    std::vector<std::string> argv = {"tmux", "-S", socket, "-f", conf};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> c_argv;
    for (std::string& a : argv) c_argv.push_back(a.data());
    c_argv.push_back(nullptr);

    // The environment, with the locale the tests expect and no outer tmux.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view var(*e);
      if (var.rfind("LANG=", 0) == 0 || var.rfind("LC_", 0) == 0 || var.rfind("TMUX", 0) == 0)
        continue;
      env.emplace_back(var);
    }
    env.emplace_back("LANG=C.UTF-8");
    std::vector<char*> c_env;
    for (std::string& e : env) c_env.push_back(e.data());
    c_env.push_back(nullptr);

    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    pid_t child = -1;
    int spawned = posix_spawnp(&child, "tmux", &actions, nullptr, c_argv.data(), c_env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    Run run;
    if (spawned != 0) {
      close(pipe_fds[0]);
      run.out = std::string("cannot start tmux: ") + std::strerror(spawned);
      return run;
    }
    char buf[4096];
    for (;;) {
      ssize_t n = read(pipe_fds[0], buf, sizeof buf);
      if (n > 0) {
        run.out.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
    close(pipe_fds[0]);
    int wstatus = 0;
    while (waitpid(child, &wstatus, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return run;
  }

  static SessionOptions sized(int cols, int rows) {
    SessionOptions options;
    options.cols = cols;
    options.rows = rows;
    return options;
  }

  static std::string shell_quote(const std::string& s) {
    std::string quoted = "'";
    for (char c : s) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }

  static std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

  support::TempDir root_dir_{"zxreel-e2e"};  // the program's folder and tmux's files
  int rows_;
  std::filesystem::path root_;
  std::filesystem::path dir_;
};

}  // namespace e2e
