// Runs the real program with arguments, as a script would: standard input
// from /dev/null, standard output and standard error into files, in a session
// of its own (so it has no controlling terminal) and without TERM.
//
//   const auto r = cli_test::run_zxreel({"list", "game.tap"}, dir.path());
//   EXPECT_EQ(r.status, 0) << r.err;
//   EXPECT_EQ(r.out, "...");
//
// run_shell runs a line through sh the same way, with the program's folder
// first on PATH, so that the line says "zxreel" as a user types it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace cli_test {

struct Ran {
  int status = -1;  // the exit status; 128 + N after signal N
  std::string out;
  std::string err;
  long max_rss_kib = 0;  // the most memory the run held at once
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `cwd` must exist; the output files are kept in it as .out and .err (names
// no test uses for anything else). A nonzero `address_space` limits the
// run's memory to that many bytes (RLIMIT_AS).
inline Ran run_words(std::vector<std::string> words, const std::string& cwd, rlim_t address_space,
                     const std::string& path_first) {
  const std::string out_path = cwd + "/.out";
  const std::string err_path = cwd + "/.err";
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::string path_var =
      "PATH=" + path_first + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  std::string lang = "LANG=C.UTF-8";
  char* envp[] = {path_var.data(), lang.data(), nullptr};

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (address_space != 0) {
      const struct rlimit limit = {address_space, address_space};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
    }
    ::execve(argv[0], argv.data(), envp);
    ::_exit(127);
  }
  Ran r;
  int ws = 0;
  struct rusage usage {};
  if (pid < 0 || ::wait4(pid, &ws, 0, &usage) != pid) {
    ADD_FAILURE() << "cannot run " << words.front();
    return r;
  }
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  r.max_rss_kib = usage.ru_maxrss;
  r.out = slurp(out_path);
  r.err = slurp(err_path);
  ::unlink(out_path.c_str());
  ::unlink(err_path.c_str());
  return r;
}

inline Ran run_zxreel(const std::vector<std::string>& args, const std::string& cwd,
                      rlim_t address_space = 0) {
  std::vector<std::string> words = {ZXREEL_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  return run_words(std::move(words), cwd, address_space, "");
}

inline Ran run_shell(const std::string& line, const std::string& cwd) {
  const std::string binary = ZXREEL_BINARY;
  return run_words({"/bin/sh", "-c", line}, cwd, 0, binary.substr(0, binary.rfind('/')) + ":");
}

}  // namespace cli_test
