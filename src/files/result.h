// Run-time error codes and the Result type that carries them.
//
// Every file operation returns a Result. A failure carries the run-time error
// code (2 file not found,
// 3 path not found, 100 short read, 101 short write, 150 and up for a failed
// device) and the place of the failure, e.g. "open /home/user/zx/game.$c".
// The menu turns a failure into "Runtime error NNN at PLACE." and exit code NNN.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace files {

enum class ErrorCode : int {
  FileNotFound = 2,
  PathNotFound = 3,
  TooManyOpenFiles = 4,
  AccessDenied = 5,
  InvalidHandle = 6,
  ReadPastEnd = 100,  // a read that gave fewer bytes than asked for
  DiskWrite = 101,    // a write that wrote fewer bytes than asked for; disk full
  WriteProtected = 150,
  DriveNotReady = 152,
  SeekError = 156,
  GeneralFailure = 162,
  OutOfMemory = 203,  // an allocation failed (the number the runtime gives a heap overflow)
};

struct RunError {
  ErrorCode code;
  std::string place;  // operation and file, e.g. "write tape_zx.spc"
  // The errno behind the failure, for words as the system says them; 0 when
  // there is none (a read or write that came back short, memory).
  int sys_errno = 0;
};

// The report line without its line end: "Runtime error 003 at create /x/t.spc."
std::string format_report(const RunError& error);

// The report of memory running out (OutOfMemory at "allocate memory"), as
// format_report words it, for the front ends to say without building a
// string, which could fail again.
inline constexpr const char* kOutOfMemoryReport = "Runtime error 203 at allocate memory.";

struct Ok {};

// A value or a RunError. Result<Ok> stands for an operation with no value.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}         // NOLINT: implicit by design
  Result(RunError error) : v_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return std::holds_alternative<T>(v_); }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<T>(v_); }
  const T& value() const { return std::get<T>(v_); }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }
  const RunError& error() const { return std::get<RunError>(v_); }

 private:
  std::variant<T, RunError> v_;
};

using Status = Result<Ok>;

}  // namespace files
