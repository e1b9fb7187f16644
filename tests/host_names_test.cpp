// Names as the host creates them, run through both tools. On Windows every
// name is decoded from code page 932 to UTF-16 whatever the user's code
// page, then made a name Windows can hold: reserved characters become '_', a
// device name gets a leading '_', trailing dots become '_'; the name listed
// (code page 932 bytes when redirected) is the name created. Names that
// differ only in case, or a name and the 8.3 short name of another, are one
// file there: the later is marked. Paths in the long form (\\?\), paths
// longer than 260 characters and "-o C:" work.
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
#include "tools.h"

#if defined(_WIN32)
#include <windows.h>
#endif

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
      {"numbered device 0", "LPT0", "", "_LPT0", "_LPT0"},
      {"console input", "CONIN$", "", "_CONIN$", "_CONIN$"},
      {"console output, lower case, with an extension", "conout$", "txt", "_conout$.txt",
       "_conout$.txt"},
      {"not a device", "COM10", "", "COM10", "COM10"},
      {"trailing dots", "TRAIL..", "", "TRAIL__", "TRAIL__"},
      {"reserved characters", "A:B*", "?", "A_B_._", "A_B_._"},
      {"backslash", "A\\B", "", "A_B", "A_B"},
      {"undecodable byte", "A\x80", "", "A%80", "A%80"},
      {"dot", ".", "", "_", "_"},
      {"dot dot", "..", "", "__", "__"},
  };
  return rows;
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
    snprintf(fields, sizeof fields, "  TRK:%02x SEC:01 SIZE:    64\n",
             static_cast<unsigned>(2 + i));
    listing += ListingPadded(row.listed) + fields;
    files[row.created] = Pattern(100, static_cast<uint8_t>(2 + i));
  }
  EXPECT_EQ(run.out, listing);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Tree(Start()), files);
}

// Names that differ only in case are one file on Windows: the later is
// marked, as any two files of one name of a run are.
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
  EXPECT_EQ(run.out, "game.bin       256\nGAME(2).BIN    256\nNAME_          256\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  Bytes name3 = Pattern(2048, 3);
  name3.resize(256);
  EXPECT_EQ(
      Tree(Start()),
      (Files{{"game.bin", Pattern(256, 1)}, {"GAME(2).BIN", Pattern(256, 2)}, {"NAME_", name3}}));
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

// Device names as Windows judges them: on the part before the first '.',
// trailing spaces removed, in any case.
TEST(HostNameRulesTest, WindowsDeviceNames) {
  if (!d88::host::kUnicodeNames) GTEST_SKIP() << kWindowsOnly;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"CON", "_CON"},
      {"nul.txt", "_nul.txt"},
      {"NUL .TXT", "_NUL .TXT"},
      {"AUX.tar.gz", "_AUX.tar.gz"},
      {"CONIN$", "_CONIN$"},
      {"Conout$.log", "_Conout$.log"},
      {"COM0", "_COM0"},
      {"lpt9", "_lpt9"},
      {"COM¹", "_COM¹"},
      {"LPT².TXT", "_LPT².TXT"},
      {"com³", "_com³"},
      {"COM10", "COM10"},
      {"COM", "COM"},
      {"CONIN", "CONIN"},
      {"COM⁴", "COM⁴"},
      {"XCON", "XCON"},
      {"CON_", "CON_"},
      {".CON", ".CON"},
  };
  for (const auto& [name, made] : cases) {
    SCOPED_TRACE(name);
    std::string text = name;
    d88::host::MakeHostName(&text);
    EXPECT_EQ(text, made);
  }
}

#if defined(_WIN32)
std::string Utf8(const fs::path& path) { return path.u8string(); }

// A path long enough for any Windows limit: folders of 60 characters.
fs::path Deep(const fs::path& base, int depth) {
  fs::path path = base;
  for (int i = 0; i < depth; ++i) path /= std::string(60, static_cast<char>('a' + i));
  return path;
}
#endif

// The image and the output folder named in the long form, "\\?\C:\...",
// and by paths longer than 260 characters, absolute and relative.
TEST_F(HostNamesTest, LongFormAndLongPaths) {
#if !defined(_WIN32)
  GTEST_SKIP() << "Windows paths: this host has no long form and no 260-character limit";
#else
  TsDiskBuilder disk;
  disk.SetName("LONG").AddFile("GAME", "BIN", 2, 1, Pattern(3000, 1));
  const Bytes image = disk.AddEndMark().Build();
  const std::string longForm = "\\\\?\\";
  const fs::path deepImages = Deep(temp_.path() / "images", 5);
  fs::create_directories(deepImages);
  WriteBytes(deepImages / "disk.d88", image);
  WriteBytes(temp_.path() / "disk.d88", image);
  ASSERT_GT(Utf8(deepImages / "disk.d88").size(), 260u);
  struct Case {
    const char* name;
    std::string image;
    std::string output;
    fs::path lands;  // where the output folder is
  };
  const fs::path out = temp_.path() / "out";
  const fs::path deepOut = Deep(temp_.path() / "deep", 5);
  const std::vector<Case> cases = {
      {"long form image and folder", longForm + Utf8(fs::absolute(temp_.path() / "disk.d88")),
       longForm + Utf8(fs::absolute(out)), out},
      {"long absolute paths", Utf8(deepImages / "disk.d88"), Utf8(deepOut), deepOut},
      {"long form of long paths", longForm + Utf8(fs::absolute(deepImages / "disk.d88")),
       longForm + Utf8(fs::absolute(deepOut)), deepOut},
      {"long relative paths", Utf8(Deep("../images", 5) / "disk.d88"), Utf8(Deep("../deep", 5)),
       deepOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::remove_all(temp_.path() / "deep", ec);
    const RunResult run = RunTool(D88tsPath(), {c.image, "-o", c.output}, Start());
    EXPECT_EQ(run.out, "\n[LONG] -> 000\nGAME.BIN      TRK:02 SEC:01 SIZE:   bb8\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadBytes(c.lands / "000" / "GAME.BIN"), Pattern(3000, 1));
  }
#endif
}

// "-o C:" is the current folder of drive C, as everywhere on Windows.
TEST_F(HostNamesTest, OutputToTheCurrentFolderOfADrive) {
#if !defined(_WIN32)
  GTEST_SKIP() << "Windows paths: this host has no drives";
#else
  const fs::path start = Start();
  const std::string drive = Utf8(fs::absolute(start)).substr(0, 2);
  if (drive.size() != 2 || drive[1] != ':') GTEST_SKIP() << "the tests do not run on a drive";
  TsDiskBuilder disk;
  disk.SetName("DRIVE").AddFile("GAME", "BIN", 2, 1, Pattern(100, 1));
  WriteBytes(temp_.path() / "disk.d88", disk.AddEndMark().Build());
  const std::string line = "GAME.BIN      TRK:02 SEC:01 SIZE:    64\n";
  for (const bool folders : {true, false}) {
    SCOPED_TRACE(folders ? "disk folders" : "-d");
    fs::remove_all(start);
    fs::create_directories(start);
    std::vector<std::string> args{"../disk.d88", "-o", drive};
    if (!folders) args.push_back("-d");
    const RunResult run = RunTool(D88tsPath(), args, start);
    EXPECT_EQ(run.out, folders ? "\n[DRIVE] -> 000\n" + line : line);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    const Files files = folders ? Files{{"000/", {}}, {"000/GAME.BIN", Pattern(100, 1)}}
                                : Files{{"GAME.BIN", Pattern(100, 1)}};
    EXPECT_EQ(Tree(start), files);
  }
#endif
}

#if defined(_WIN32)
// Removes a tree through the long form, where names keep their trailing
// dots and spaces: std::filesystem, through short paths, never ends on them.
void RemoveInLongForm(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveInLongForm(child);
      } else {
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  RemoveDirectoryW(path.c_str());
}
#endif

// Windows drops the trailing dots and spaces of the last part of a path:
// "-o out." makes the folder "out", and the files go into it, not into a
// folder "out." that a path through it names (with -d, they failed).
TEST_F(HostNamesTest, OutputFolderEndingInDotsOrSpaces) {
#if !defined(_WIN32)
  GTEST_SKIP() << "Windows paths: this host keeps trailing dots and spaces";
#else
  TsDiskBuilder disk;
  disk.SetName("DOTS").AddFile("GAME", "BIN", 2, 1, Pattern(100, 1));
  WriteBytes(temp_.path() / "disk.d88", disk.AddEndMark().Build());
  const std::string line = "GAME.BIN      TRK:02 SEC:01 SIZE:    64\n";
  for (const std::string output : {"out.", "out ", "out. .", "sub\\out..", "sub/out ."}) {
    for (const bool folders : {true, false}) {
      SCOPED_TRACE(output + (folders ? "" : " -d"));
      const fs::path start = Start();
      std::vector<std::string> args{"../disk.d88", "-o", output};
      if (!folders) args.push_back("-d");
      const RunResult run = RunTool(D88tsPath(), args, start);
      EXPECT_EQ(run.out, folders ? "\n[DOTS] -> 000\n" + line : line);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.exitCode, 0);
      const std::string out = output.compare(0, 3, "sub") == 0 ? "sub/out/" : "out/";
      Files files =
          folders ? Files{{out, {}}, {out + "000/", {}}, {out + "000/GAME.BIN", Pattern(100, 1)}}
                  : Files{{out, {}}, {out + "GAME.BIN", Pattern(100, 1)}};
      if (out != "out/") files["sub/"] = {};
      EXPECT_EQ(Tree(start), files);
      RemoveInLongForm(L"\\\\?\\" + fs::absolute(start).make_preferred().wstring());
    }
  }
#endif
}

// A name that is the 8.3 short name of a file of the run is that file: the
// later is marked, and both files are kept.
TEST_F(HostNamesTest, NameEqualToTheShortNameOfAnEarlierFile) {
#if !defined(_WIN32)
  GTEST_SKIP() << "8.3 short names are Windows'";
#else
  // "A+B.TXT" is no 8.3 name: Windows gives it a short name of its own.
  const fs::path probe = temp_.path() / "probe";
  fs::create_directories(probe);
  WriteBytes(probe / "A+B.TXT", {1});
  wchar_t shortPath[1024];
  const DWORD length = GetShortPathNameW((probe / "A+B.TXT").c_str(), shortPath, 1024);
  if (length == 0 || length >= 1024) GTEST_SKIP() << "this file system gives no short names";
  const std::string shortName = Utf8(fs::path(shortPath).filename());
  if (shortName == "A+B.TXT") GTEST_SKIP() << "this file system gives no short names";
  const size_t dot = shortName.find('.');
  ASSERT_NE(dot, std::string::npos) << shortName;
  ASSERT_LE(dot, 8u) << shortName;
  const std::string stem = shortName.substr(0, dot);
  const std::string extension = shortName.substr(dot + 1);
  const std::string marked = stem + "(2)." + extension;
  for (const bool ts : {true, false}) {
    SCOPED_TRACE(ts ? "d88ts" : "d88cpm");
    fs::remove_all(Start());
    Bytes image;
    std::string out;
    if (ts) {
      TsDiskBuilder disk;
      disk.AddFile("A+B", "TXT", 2, 1, Pattern(1024, 1))
          .AddFile(stem, extension, 3, 1, Pattern(1024, 2));
      image = disk.AddEndMark().Build();
      char lines[128];
      snprintf(lines, sizeof lines,
               "A+B.TXT       TRK:02 SEC:01 SIZE:   400\n%-12s  TRK:03 "
               "SEC:01 SIZE:   400\n",
               marked.c_str());
      out = lines;
    } else {
      CpmDiskBuilder disk;
      disk.AddFile(0, "A+B", "TXT", Pattern(1024, 1)).AddFile(0, stem, extension, Pattern(1024, 2));
      image = disk.Build();
      char lines[128];
      snprintf(lines, sizeof lines, "A+B.TXT       1024\n%-12s  1024\n", marked.c_str());
      out = lines;
    }
    WriteBytes(temp_.path() / "disk.d88", image);
    const RunResult run = RunTool(ts ? D88tsPath() : D88cpmPath(), {"../disk.d88", "-d"}, Start());
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Tree(Start()), (Files{{"A+B.TXT", Pattern(1024, 1)}, {marked, Pattern(1024, 2)}}));
  }
#endif
}

}  // namespace
}  // namespace d88test
