// Names as the host creates them, run through both tools. On Windows every
// name is decoded from code page 932 to UTF-16 whatever the user's code
// page, then made a name Windows can hold: reserved characters become '_', a
// device name gets a leading '_', trailing dots become '_'; the name listed
// (code page 932 bytes when redirected) is the name created. Names that
// differ only in case are one file there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "d88_builder.h"
#include "expected_texts.h"
#include "host.h"
#include "host_features.h"

namespace d88test {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, Bytes>;

constexpr char kWindowsOnly[] = "Windows name rules: this host creates names as the disk has them";

struct NameRow {
  const char* name;
  std::string field;      // name field bytes
  std::string extension;  // extension field bytes
  std::string created;    // the host's name, UTF-8
  std::string listed;     // as listed without -u: code page 932 bytes
};

const std::vector<NameRow>& WindowsRows() {
  static const std::vector<NameRow> rows = {
      {"half-width katakana", "\xB1\xB2", "BIN", "ｱｲ.BIN", "\xB1\xB2.BIN"},
      {"trail byte 0x5C", "\x83\x5C", "TXT", "ソ.TXT", "\x83\x5C.TXT"},
      {"trail byte 0x7C", "\x83\x7C", "TXT", "ポ.TXT", "\x83\x7C.TXT"},
      {"device name with an extension", "AUX", "BIN", "_AUX.BIN", "_AUX.BIN"},
      {"device name alone, lower case", "con", "", "_con", "_con"},
      {"numbered device", "COM1", "", "_COM1", "_COM1"},
      {"not a device", "COM0", "", "COM0", "COM0"},
      {"trailing dots", "TRAIL..", "", "TRAIL__", "TRAIL__"},
      {"reserved characters", "A:B*", "?", "A_B_._", "A_B_._"},
      {"backslash", "A\\B", "", "A_B", "A_B"},
      {"undecodable byte", "A\x80", "", "A%80", "A%80"},
      {"dot", ".", "", "_", "_"},
      {"dot dot", "..", "", "__", "__"},
  };
  return rows;
}

std::string Padded(const std::string& listed) {
  return listed + std::string(listed.size() < 12 ? 12 - listed.size() : 0, ' ');
}

class HostNamesTest : public testing::Test {
 protected:
  fs::path Start() {
    fs::create_directories(temp_.path() / "start");
    return temp_.path() / "start";
  }
  TempFolder temp_;
};

TEST_F(HostNamesTest, D88tsWindowsNames) {
  if (!d88::host::kUnicodeNames) GTEST_SKIP() << kWindowsOnly;
  TsDiskBuilder disk;
  int track = 2;
  for (const NameRow& row : WindowsRows()) {
    disk.AddFile(row.field, row.extension, track, 1, Pattern(100, static_cast<uint8_t>(track)));
    ++track;
  }
  WriteBytes(temp_.path() / "disk.d88", disk.AddEndMark().Build());
  const RunResult run = RunTool(D88tsPath(), {"../disk.d88", "-d"}, Start());
  std::string listing;
  Files files;
  for (size_t i = 0; i < WindowsRows().size(); ++i) {
    const NameRow& row = WindowsRows()[i];
    char fields[64];
    snprintf(fields, sizeof fields, "  TRK:%02x SEC:01 SIZE:    64\n", static_cast<unsigned>(2 + i));
    listing += Padded(row.listed) + fields;
    files[row.created] = Pattern(100, static_cast<uint8_t>(2 + i));
  }
  EXPECT_EQ(run.out, listing);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Tree(Start()), files);
}

// Names that differ only in case are one file on Windows: the later replaces
// the earlier's bytes, as any two files of the same name do.
TEST_F(HostNamesTest, D88cpmNamesDifferingInCase) {
  if (!d88::host::kUnicodeNames) GTEST_SKIP() << kWindowsOnly;
  CpmDiskBuilder disk;
  disk.AddFile(0, "game", "bin", Pattern(256, 1)).AddFile(0, "GAME", "BIN", Pattern(256, 2));
  // A flagged space as the extension: a trailing dot, which Windows drops.
  Bytes entry(32, 0);
  const std::string name = "NAME    \xA0  ";
  std::copy(name.begin(), name.end(), entry.begin() + 1);
  entry[15] = 2;
  entry[16] = 4;
  disk.AddEntry(entry).PutBlock(4, Pattern(2048, 3));
  WriteBytes(temp_.path() / "disk.d88", disk.Build());
  const RunResult run = RunTool(D88cpmPath(), {"../disk.d88", "-d"}, Start());
  EXPECT_EQ(run.out, "game.bin       256\nGAME.BIN       256\nNAME_          256\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  Bytes name3 = Pattern(2048, 3);
  name3.resize(256);
  EXPECT_EQ(Tree(Start()), (Files{{"game.bin", Pattern(256, 2)}, {"NAME_", name3}}));
}

// An image with a name outside the user's code page opens; a file of the
// disk with the image's own name never replaces it, whatever the name.
TEST_F(HostNamesTest, ImagesWithNonAsciiNames) {
  TsDiskBuilder disk;
  disk.AddFile("\x83\x5C", "D88", 2, 1, Pattern(8, 1)).AddFile("OK", "BIN", 3, 1, Pattern(8, 2));
  const Bytes image = disk.AddEndMark().Build();
  for (const std::string& imageName : {std::string("ディスク.d88"), std::string("café.d88")}) {
    SCOPED_TRACE(imageName);
    const fs::path folder = temp_.path() / fs::u8path("images");
    fs::remove_all(folder);
    fs::create_directories(folder);
    WriteBytes(folder / fs::u8path(imageName), image);
    const RunResult run = RunTool(D88tsPath(), {"../images/" + imageName}, Start());
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Tree(Start()).count("000/OK.BIN"), 1u);
    fs::remove_all(Start());
  }
  // "ソ.D88" as the image, extracted with -d beside itself: the disk's file
  // of that name (decoded always on Windows, with -u elsewhere) is refused.
  const fs::path path = Start() / fs::u8path("ソ.D88");
  WriteBytes(path, image);
  const RunResult run = RunTool(
      D88tsPath(),
      OnWindowsElse<std::vector<std::string>>({"ソ.D88", "-d"}, {"ソ.D88", "-d", "-u"}), Start());
  EXPECT_EQ(run.err, OnWindowsElse(WriteFailed("\x83\x5C.D88"), utf8::WriteFailed("ソ.D88")));
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(ReadBytes(path), image);
}

}  // namespace
}  // namespace d88test
