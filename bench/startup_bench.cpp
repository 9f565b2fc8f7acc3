// Starting the program, against starting the least program there is.
//
// BM_RunVersion        spawn `zxreel --version` (its output to /dev/null) and
//                      wait for it: what every command-line run pays before
//                      it does anything, and a script adding files one by one
//                      pays for each.
// BM_RunHelloBaseline  the same for zxreel_hello, a C program built in this
//                      tree that prints one line with only libc.
// The figure that matters: RunVersion / RunHelloBaseline.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

// One spawn and wait of `program --version` per iteration.
void run(benchmark::State& state, const char* program) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  char version[] = "--version";
  char* argv[] = {const_cast<char*>(program), version, nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, program, &actions, nullptr, argv, environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the program did not run");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
}

void BM_RunVersion(benchmark::State& state) {
  run(state, ZXREEL_BINARY);
}

void BM_RunHelloBaseline(benchmark::State& state) {
  run(state, ZXREEL_HELLO);
}

}  // namespace

BENCHMARK(BM_RunVersion)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunHelloBaseline)->UseRealTime()->Unit(benchmark::kMicrosecond);
