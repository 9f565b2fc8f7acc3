// An image that promises files it does not hold, or whose sum is wrong: add
// and info say so on standard error, one line per missing or damaged file,
// and still take the files that are whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/run_zxreel.h"
#include "support/disk_images.h"
#include "support/tape_test_support.h"

namespace {

using tape_test::Bytes;
using tape_test::hobeta;

// Builds SCL and TRD images from the same two small files, damages each in one way, and runs add
// and then info on it. Both runs must match in exit status and in the exact text on standard
// error; for add, standard output is compared too. Files that are missing or cut make both
// commands end with 1, even when another file of the image was added, while a wrong or missing sum
// brings only a warning and status 0.
std::vector<Bytes> two_files() {
  return {hobeta("boot", 'B', 3, 3, {1, 2, 3}), hobeta("code", 'C', 32768, 300, Bytes(300, 1))};
}

struct Case {
  const char* name;
  const char* image;  // the file name
  Bytes bytes;
  int add_status;
  std::string add_out;  // of `add -t t.spc IMAGE`
  std::string add_err;
  int info_status;
  std::string info_err;
};

// Where headers are missing, the two commands differ in order: add names the missing files before
// those with lost sectors, info goes by the files' places in the image. Neither says anything
// about the sum there, although the cut has taken that away as well.
std::vector<Case> cases() {
  Bytes bad_sum = tape_test::scl_image(two_files());
  // The last byte belongs to the trailing sum, so headers and sectors stay whole and both files
  // can still be added.
  bad_sum.back() ^= 0x01;
  // Byte 8 is the file count, directly behind the eight letters of the signature.
  Bytes short_headers = tape_test::scl_image(two_files());
  // Four files promised, the image cut inside the third header: the two
  // whole headers' sectors lie past the end too.
  short_headers[8] = 4;
  // An SCL header takes 14 bytes and the first one starts at 9, so the cut comes at 9 + 2 * 14 +
  // 10 = 47 bytes, four short of the third header's end.
  short_headers.resize(tape_test::scl_header(2) + 10);
  Bytes no_sum = tape_test::scl_image(two_files());
  // The sum is four bytes long; without it the image ends right after its last sector.
  no_sum.resize(no_sum.size() - 4);
  // Starts at the slash so that each case can put its own image name in front.
  const std::string added = "/boot.B: added Program \"boot      \" 3 bytes, no autostart\n";
  // The TRD is cut to 18 sectors: 16 for the catalogue track, one for boot and the first of code's
  // two. So boot is whole and code is not.
  return {
      {"a count with no headers behind it",
       "five.scl",
       {'S', 'I', 'N', 'C', 'L', 'A', 'I', 'R', 5},
       1,
       "",
       "zxreel: five.scl: file 1 of 5 is not in the image: its header lies past its end\n"
       "zxreel: five.scl: file 2 of 5 is not in the image: its header lies past its end\n"
       "zxreel: five.scl: file 3 of 5 is not in the image: its header lies past its end\n"
       "zxreel: five.scl: file 4 of 5 is not in the image: its header lies past its end\n"
       "zxreel: five.scl: file 5 of 5 is not in the image: its header lies past its end\n",
       1,
       "zxreel: five.scl: file 1 of 5 is not in the image: its header lies past its end\n"
       "zxreel: five.scl: file 2 of 5 is not in the image: its header lies past its end\n"
       "zxreel: five.scl: file 3 of 5 is not in the image: its header lies past its end\n"
       "zxreel: five.scl: file 4 of 5 is not in the image: its header lies past its end\n"
       "zxreel: five.scl: file 5 of 5 is not in the image: its header lies past its end\n"},
      {"a count past the end of the headers", "four.scl", short_headers, 1, "",
       "zxreel: four.scl: file 3 of 4 is not in the image: its header lies past its end\n"
       "zxreel: four.scl: file 4 of 4 is not in the image: its header lies past its end\n"
       "zxreel: four.scl/boot.B has sectors outside the image\n"
       "zxreel: four.scl/code.C has sectors outside the image\n",
       1,
       "zxreel: four.scl/boot.B has sectors outside the image\n"
       "zxreel: four.scl/code.C has sectors outside the image\n"
       "zxreel: four.scl: file 3 of 4 is not in the image: its header lies past its end\n"
       "zxreel: four.scl: file 4 of 4 is not in the image: its header lies past its end\n"},
      {"sectors outside a TRD", "cut.trd", tape_test::trd_image(two_files(), "cut", (16 + 2) * 256),
       1, "cut.trd" + added, "zxreel: cut.trd/code.C has sectors outside the image\n", 1,
       "zxreel: cut.trd/code.C has sectors outside the image\n"},
      {"a wrong sum", "sum.scl", bad_sum, 0,
       "sum.scl" + added + "sum.scl/code.C: added Bytes \"code      \" 300 bytes, start 32768\n",
       "zxreel: warning: sum.scl: its trailing sum is wrong\n", 0,
       "zxreel: warning: sum.scl: its trailing sum is wrong\n"},
      {"no sum behind whole files", "nosum.scl", no_sum, 0,
       "nosum.scl" + added +
           "nosum.scl/code.C: added Bytes \"code      \" 300 bytes, start 32768\n",
       "zxreel: warning: nosum.scl: it ends before its trailing sum\n", 0,
       "zxreel: warning: nosum.scl: it ends before its trailing sum\n"},
  };
}

TEST(ImageDamage, EachMissingOrDamagedFileGetsALineAndTheWholeOnesAreAdded) {
  tape_test::TempDir dir;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    tape_test::write_all(dir.file(c.image), c.bytes);
    // Each case starts without a tape, so nothing that an earlier case added can affect it. The
    // result is ignored because the first case has no tape to remove.
    std::remove(dir.file("t.spc").c_str());
    const auto add = cli_test::run_zxreel({"add", "-t", "t.spc", c.image}, dir.path());
    EXPECT_EQ(add.status, c.add_status);
    EXPECT_EQ(add.out, c.add_out);
    EXPECT_EQ(add.err, c.add_err);
    const auto info = cli_test::run_zxreel({"info", c.image}, dir.path());
    // Standard output of info is not compared in this test, only shown when the status is wrong.
    EXPECT_EQ(info.status, c.info_status) << info.out;
    EXPECT_EQ(info.err, c.info_err);
  }
}

}  // namespace
