// The file services' own rules: the one errno mapping, and the place text
// of a failure.
#include "files/file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/tape_test_support.h"

namespace {

using files::ErrorCode;

// Every row uses the same path in a folder that exists, so the errno alone decides the code.
// ENOENT is left out of the table because its answer also depends on the path.
TEST(ErrnoMapping, HostTable) {
  tape_test::TempDir dir;
  struct Row {
    int err;
    ErrorCode code;
  };
  const Row rows[] = {
      {ENOTDIR, ErrorCode::PathNotFound},    {ENAMETOOLONG, ErrorCode::PathNotFound},
      {ELOOP, ErrorCode::PathNotFound},      {EMFILE, ErrorCode::TooManyOpenFiles},
      {ENFILE, ErrorCode::TooManyOpenFiles}, {EACCES, ErrorCode::AccessDenied},
      {EPERM, ErrorCode::AccessDenied},      {EISDIR, ErrorCode::AccessDenied},
      {ETXTBSY, ErrorCode::AccessDenied},    {EBADF, ErrorCode::InvalidHandle},
      {ENOSPC, ErrorCode::DiskWrite},        {EDQUOT, ErrorCode::DiskWrite},
      {EFBIG, ErrorCode::DiskWrite},         {EROFS, ErrorCode::WriteProtected},
      {ENXIO, ErrorCode::DriveNotReady},     {ENODEV, ErrorCode::DriveNotReady},
      {ENOMEDIUM, ErrorCode::DriveNotReady}, {ESPIPE, ErrorCode::SeekError},
      {EIO, ErrorCode::GeneralFailure},      {EINVAL, ErrorCode::GeneralFailure},
  };
  for (const auto& row : rows) {
    // All rows share one EXPECT line, so the trace is what names the errno that failed.
    SCOPED_TRACE(row.err);
    EXPECT_EQ(files::error_code_for(files::posix_sys(), row.err, dir.file("f")), row.code);
  }
  // ENOENT: 2 when the folder exists, 3 when it does not.
  EXPECT_EQ(files::error_code_for(files::posix_sys(), ENOENT, dir.file("f")),
            ErrorCode::FileNotFound);
  // A bare name has no folder part to look up; it must count as a missing file, not a missing
  // path.
  EXPECT_EQ(files::error_code_for(files::posix_sys(), ENOENT, "bare_name_here"),
            ErrorCode::FileNotFound);
  // Nothing creates "no" inside the fresh directory, so here the folder itself is missing.
  EXPECT_EQ(files::error_code_for(files::posix_sys(), ENOENT, dir.file("no/f")),
            ErrorCode::PathNotFound);
}

TEST(FileCreate, EmptiesAnExistingFileAndReportsItsPlace) {
  tape_test::TempDir dir;
  const std::string path = dir.file("t.spc");
  // The ten bytes must be there first: a newly made file would be empty even if create did not
  // truncate.
  tape_test::write_all(path, tape_test::pattern(10));
  auto f = files::File::create(files::posix_sys(), path);
  ASSERT_TRUE(f.ok());
  EXPECT_TRUE(f->close().ok());
  EXPECT_TRUE(tape_test::read_all(path).empty());

  // The missing folder "no" turns ENOENT into PathNotFound, which the report prints as three
  // digits, 003, followed by the operation and its path.
  auto bad = files::File::create(files::posix_sys(), dir.file("no/t.spc"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(files::format_report(bad.error()),
            "Runtime error 003 at create " + dir.file("no/t.spc") + ".");
}

// The line the front ends say when memory runs out is the report's own.
TEST(FormatReport, OutOfMemoryIsTheReportOfItsCode) {
  // Comparing the constant with a formatted report keeps the two wordings from drifting apart.
  EXPECT_EQ(files::format_report({files::ErrorCode::OutOfMemory, "allocate memory"}),
            files::kOutOfMemoryReport);
}

}  // namespace
