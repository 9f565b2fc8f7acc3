// list, info and add with --json: one JSON document on standard output, read
// back here by jq, a JSON reader that has nothing to do with the writer.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "cli/run_zxreel.h"
#include "support/disk_images.h"
#include "support/tape_test_support.h"

namespace {

using tape_test::Bytes;
using tape_test::hobeta;

// What jq makes of `doc` with `filter`, compact; a document jq cannot read
// fails the test. The filter goes to the shell in single quotes.
std::string jq(const tape_test::TempDir& dir, const std::string& doc, const std::string& filter) {
  // Each call writes over the same doc.json, so a document lasts only until the next call in that
  // folder.
  const std::string path = dir.file("doc.json");
  tape_test::write_all(path, Bytes(doc.begin(), doc.end()));
  // Sending jq's standard error into the pipe puts its complaint into `out`, where the failure
  // message below shows it. The filters must not hold a single quote themselves.
  const std::string command = "jq -c '" + filter + "' " + path + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  // popen fails when no pipe or process can be made. A jq that is not installed gets past this, as
  // the shell does start; it shows up as a nonzero status from pclose.
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run jq";
    return {};
  }
  std::string out;
  std::array<char, 4096> buf;
  // Reads until the pipe is at its end, so jq has written all it has before pclose waits for it.
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0;)
    out.append(buf.data(), n);
  EXPECT_EQ(::pclose(pipe), 0) << "jq " << filter << ": " << out << "\nof:\n" << doc;
  // With -c each result is one line. The filters here gather what they want into a single array,
  // so dropping the last newline leaves exactly the text to compare.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

Bytes text(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

TEST(Json, ListGivesEveryBlockEntryAndDamageWithItsOffset) {
  tape_test::TempDir dir;
  // A name with a quote and a backslash, which the document must escape,
  // and one with a control character, which shows as "?".
  tape_test::write_all(dir.file("game.$c"), hobeta("ga\x1bme", 'C', 32768, 3, {1, 2, 3}));
  tape_test::write_all(dir.file("boot.$b"),
                       tape_test::with_autostart(hobeta("b\"o\\t", 'B', 4, 4, {0, 10, 0, 0}), 10));
  // add builds the sound front part of the tape; the blocks appended below are made by hand
  // because they have to be faulty in chosen ways.
  ASSERT_EQ(cli_test::run_zxreel({"add", "-t", "t.tzx", "game.$c", "boot.$b"}, dir.path()).status,
            0);
  Bytes tape = tape_test::read_all(dir.file("t.tzx"));
  // The first hand-made block starts here. Those that follow start 6, 6 + 10 = 16 and 16 + 9 = 25
  // bytes later, the offsets worked out further down; a change to the bytes of one block moves all
  // behind it.
  const std::size_t base = tape.size();
  for (const Bytes& b : {
           Bytes{0x30, 4, 'd', 'e', 'm', 'o'},
           // An archive info whose count promises 2 texts; it holds 1.
           Bytes{0x32, 7, 0, 2, 0, 4, 'G', 'a', 'm', 'e'},
           // Headerless data whose checksum is wrong.
           Bytes{0x10, 0, 0, 4, 0, 0xFF, 1, 2, 0x00},
           // A block that promises 10 bytes and ends after 1.
           Bytes{0x10, 0, 0, 10, 0, 1},
       }) {
    tape.insert(tape.end(), b.begin(), b.end());
  }
  tape_test::write_all(dir.file("t.tzx"), tape);

  // The exit status is 1 for the damage, but standard error stays empty: the document itself
  // carries the faults.
  const auto r = cli_test::run_zxreel({"list", "--json", "t.tzx"}, dir.path());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string at = std::to_string(base);
  const std::string archive = std::to_string(base + 6), headerless = std::to_string(base + 16),
                    cut = std::to_string(base + 25);
  // Seven blocks are the four add wrote, a header and a data block for each file, and the text,
  // archive info and headerless blocks. The one cut short is not among them and shows only under
  // the damage.
  EXPECT_EQ(jq(dir, r.out, "[.tape, .layout, .size, .clean, (.blocks | length)]"),
            "[\"t.tzx\",\"TZX\"," + std::to_string(tape.size()) + ",false,7]");
  // Entry 1 opens behind the 10-byte signature; its data block behind a
  // header block of 24 bytes, and so on.
  EXPECT_EQ(jq(dir, r.out,
               "[.entries[] | [.number, .kind, .name, .length, .autostart, .start, "
               ".header_offset, .data_offset, .ok]]"),
            "[[1,\"Bytes\",\"ga?me     \",3,null,32768,10,34,true],"
            "[2,\"Program\",\"b\\\"o\\\\t     \",4,10,null,44,68,true],"
            "[3,\"headerless data\",null,2,null,null,null," +
                headerless + ",false]]");
  // Blocks that are not data give their id in decimal: 48 is 0x30 and 50 is 0x32. The faulty
  // archive info has a right length of its own (7 bytes), so the reader can step over it and find
  // what follows.
  EXPECT_EQ(jq(dir, r.out, "[.blocks[] | select(.data | not) | [.offset, .id, .kind, .fault]]"),
            "[[" + at + ",48,\"text description\",null],[" + archive +
                ",50,\"archive info\",\"its count promises more texts than it holds\"]]");
  // The payload leaves out the flag and the checksum byte: a header block of 19 bytes gives 17,
  // and the headerless one, which promises 4, gives 2. Its checksum should be 0xFF ^ 1 ^ 2 = 0xFC,
  // not 0.
  EXPECT_EQ(jq(dir, r.out, "[.blocks[] | select(.data) | [.flag, .payload_length, .checksum_ok]]"),
            "[[0,17,true],[255,3,true],[0,17,true],[255,4,true],[255,2,false]]");
  // Damage is listed in tape order, with one entry for each of the three faulty blocks. A fault
  // inside a block that is otherwise read also stands with that block or entry; the cut at the end
  // has no other place.
  EXPECT_EQ(jq(dir, r.out, "[.damage[] | [.offset, .block, .what]]"),
            "[[" + archive + ",\"other\",\"its count promises more texts than it holds\"],[" +
                headerless + ",\"data\",\"checksum wrong\"],[" + cut +
                ",\"tape\",\"last block cut short\"]]");

  // A whole tape is clean, its exit status 0.
  tape_test::write_all(dir.file("ok.tap"), {});
  // A TAP has no signature, so a file of no bytes is a whole tape without blocks. Its lists must
  // come out as empty arrays, not null.
  const auto clean = cli_test::run_zxreel({"list", "--json", "ok.tap"}, dir.path());
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(jq(dir, clean.out, "[.layout, .size, .blocks, .entries, .damage, .clean]"),
            "[\"TAP\",0,[],[],[],true]");
}

TEST(Json, ListOfWhatIsNoTapeGivesNoDocument) {
  tape_test::TempDir dir;
  tape_test::write_all(dir.file("game.trd"),
                       tape_test::trd_image({hobeta("game", 'C', 32768, 3, {1, 2, 3})}));
  tape_test::write_all(dir.file("odd.tzx"), text("not a tape at all"));
  // A disk image, a file named .tzx without the signature, and a folder. Standard output must stay
  // empty for each, so that a program reading it gets no half document; the reason goes to
  // standard error.
  for (const char* name : {"game.trd", "odd.tzx", "."}) {
    SCOPED_TRACE(name);
    const auto r = cli_test::run_zxreel({"list", "--json", name}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
  }
}

TEST(Json, InfoGivesEachFilesHeaderAndAnImagesCatalogue) {
  tape_test::TempDir dir;
  const Bytes game = hobeta("game", 'C', 32768, 3, {1, 2, 3});
  const Bytes boot = tape_test::with_autostart(hobeta("boot", 'B', 4, 4, {0, 10, 0, 0}), 10);
  tape_test::write_all(dir.file("game.$c"), game);
  Bytes bad = game;
  bad[15] ^= 1;  // the checksum
  tape_test::write_all(dir.file("bad.$c"), bad);
  // The same two files as in the folder, now in an image. Their data starts behind the first
  // track, 16 sectors of 256 bytes, so boot lies at 4096 and game one sector on, at 4352.
  tape_test::write_all(dir.file("disk.trd"), tape_test::trd_image({boot, game}, "mydisk"));
  ASSERT_EQ(cli_test::run_zxreel({"add", "-t", "t.tap", "game.$c"}, dir.path()).status, 0);

  // The bad file stands second, so the entries behind it show that a refusal does not end the run,
  // though it sets the exit status to 1.
  const auto r = cli_test::run_zxreel(
      {"info", "--json", "game.$c", "bad.$c", "disk.trd", "t.tap", "disk.trd/game.C"}, dir.path());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(jq(dir, r.out, "[.files[] | [.path, .kind]]"),
            "[[\"game.$c\",\"TR-DOS file\"],[\"bad.$c\",\"TR-DOS file\"],"
            "[\"disk.trd\",\"disk image\"],[\"t.tap\",\"tape image\"],"
            "[\"disk.trd/game.C\",\"TR-DOS file\"]]");
  // Size and need are both 17 + 3 = 20: a file outside an image need not fill its last sector.
  EXPECT_EQ(jq(dir, r.out,
               ".files[0] | [.size, .needed, (.header | [.name, .type, .basic, .start, .length, "
               ".sectors, .checksum.right]), .add]"),
            "[20,20,[\"game    \",\"C\",false,32768,3,1,true],"
            "{\"takes\":true,\"verdict\":\"taken\",\"refusal\":null}]");
  // jq itself compares the two sums, so their values need not be written here. The verdict is a
  // short fixed word for programs, the refusal the sentence shown to people.
  EXPECT_EQ(jq(dir, r.out,
               ".files[1] | [.header.checksum.stored != .header.checksum.computed, "
               ".header.checksum.right, .add]"),
            "[true,false,{\"takes\":false,\"verdict\":\"not-trdos\","
            "\"refusal\":\"is not TR-DOS archive file\"}]");
  // Inside an image a file is weighed by its sectors, without the 17 bytes of a Hobeta header: 256
  // bytes are there, and 4 and 3 are needed. What only BASIC has is null for the code file.
  EXPECT_EQ(jq(dir, r.out,
               ".files[2] | [.format, .label, .missing, (.catalogue | map([.path, .header.basic, "
               ".header.length, .header.program_length, .autostart, .data_offset, .size, "
               ".needed, .add.takes]))]"),
            "[\"TRD\",\"mydisk\",0,[[\"disk.trd/boot.B\",true,4,4,10,4096,256,4,true],"
            "[\"disk.trd/game.C\",false,3,null,null,4352,256,3,true]]]");
  // 28 bytes are two TAP blocks, each with a 2-byte length in front: 2 + 19 for the header and 2 +
  // 5 for the three bytes with flag and checksum.
  EXPECT_EQ(jq(dir, r.out, ".files[3] | [.layout, .size]"), "[\"TAP\",28]");
}

TEST(Json, AddGivesEachFilesOutcome) {
  tape_test::TempDir dir;
  tape_test::write_all(dir.file("game.$c"), hobeta("game", 'C', 32768, 3, {1, 2, 3}));
  tape_test::write_all(dir.file("boot.$b"),
                       tape_test::with_autostart(hobeta("boot", 'B', 4, 4, {0, 10, 0, 0}), 10));
  // 40 bytes are more than a header's 17, so the file is refused for what it holds and not for
  // being too short.
  tape_test::write_all(dir.file("bad.$c"), Bytes(40, 'x'));
  auto r = cli_test::run_zxreel({"add", "--json", "game.$c", "bad.$c", "boot.$b"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zxreel: bad.$c is not TR-DOS archive file\n");
  // No -t is given, so add uses its default tape, tape_zx.spc. The tape is kept even though one
  // file was refused and the exit status is 1.
  EXPECT_EQ(jq(dir, r.out, "[.tape, .kept, .plan]"), "[\"tape_zx.spc\",true,[]]");
  // The refused file keeps its place between the other two, with null for whatever only an added
  // file has.
  EXPECT_EQ(jq(dir, r.out, "[.files[] | [.file, .outcome, .kind, .length, .start, .autostart]]"),
            "[[\"game.$c\",\"added\",\"Bytes\",3,32768,null],"
            "[\"bad.$c\",\"refused\",null,null,null,null],"
            "[\"boot.$b\",\"added\",\"Program\",4,null,10]]");
  // The message is the line from standard error without its "zxreel: " in front.
  EXPECT_EQ(jq(dir, r.out, ".files[1] | [.reason, .message]"),
            "[\"not-trdos\",\"bad.$c is not TR-DOS archive file\"]");

  // A file that cannot be read is refused as the others are, and the run
  // goes on; info leaves it out of its document.
  r = cli_test::run_zxreel({"add", "--json", "-t", "t.tap", "missing.$c", "game.$c"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zxreel: missing.$c: No such file or directory\n");
  EXPECT_EQ(jq(dir, r.out, "[.kept, [.files[] | [.file, .outcome, .reason, .message]]]"),
            "[true,[[\"missing.$c\",\"refused\",\"unreadable\","
            "\"missing.$c: No such file or directory\"],[\"game.$c\",\"added\",null,null]]]");
  r = cli_test::run_zxreel({"info", "--json", "missing.$c", "game.$c"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zxreel: missing.$c: No such file or directory\n");
  EXPECT_EQ(jq(dir, r.out, "[.files[].path]"), "[\"game.$c\"]");

  // A tape another program holds takes nothing: the document says so.
  {
    // The hold lasts until the closing brace, so add has to run inside this block. Were the hold
    // not taken, add would succeed and the checks below would say nothing about a held tape.
    auto held = tape_test::hold(dir.file("tape_zx.spc"));
    ASSERT_TRUE(held);
    r = cli_test::run_zxreel({"add", "--json", "game.$c"}, dir.path());
  }
  EXPECT_EQ(r.status, 1);
  // The file named on the command line is not listed at all, neither as added nor as refused,
  // since no file got its turn.
  EXPECT_EQ(jq(dir, r.out, "[.kept, .files]"), "[false,[]]");
}

// An odd header is said in each document as the lines say it, and only there.
TEST(Json, AnOddHeaderCarriesItsWarning) {
  tape_test::TempDir dir;
  tape_test::write_all(dir.file("top.$c"), hobeta("top", 'C', 65000, 1000, Bytes(1000, 0)));
  tape_test::write_all(dir.file("game.$c"), hobeta("game", 'C', 32768, 3, {1, 2, 3}));
  // 65000 + 1000 = 66000 is past 65535. One text serves all three commands, so a change to the
  // wording in just one of them fails here.
  const std::string said = "\"its start 65000 and length 1000 run past 65535\"";
  auto r = cli_test::run_zxreel({"add", "--json", "-t", "t.tap", "top.$c", "game.$c"}, dir.path());
  // The warning does not count as a failure: the file goes on the tape and the status stays 0.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(jq(dir, r.out, "[.files[].warning]"), "[" + said + ",null]");
  // list sees only the tape, so its warning has to come from the header add wrote there, not from
  // the Hobeta file.
  r = cli_test::run_zxreel({"list", "--json", "t.tap"}, dir.path());
  EXPECT_EQ(jq(dir, r.out, "[.entries[].warning]"), "[" + said + ",null]");
  r = cli_test::run_zxreel({"info", "--json", "top.$c", "game.$c"}, dir.path());
  EXPECT_EQ(jq(dir, r.out, "[.files[].warning]"), "[" + said + ",null]");
}

}  // namespace
