// -u as a user on a UTF-8 host sees it: names decoded from code page 932 as
// created and listed, escapes for what is no character, the listing's
// columns kept, d88ts's disk name decoded, every message in UTF-8, and the
// same bytes in the files as without -u.
//
// Where the build makes UTF-8 the default (hosts whose file names must be
// UTF-8), every case runs without -u too, with the same results.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "d88_builder.h"
#include "expected_texts.h"
#include "host_features.h"
#include "text_encoding.h"

namespace d88test {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, Bytes>;

// The ways a run asks for UTF-8.
std::vector<std::vector<std::string>> Utf8Options() {
  if (d88::kUtf8Default) return {{"-u"}, {}};
  return {{"-u"}};
}

class Utf8Run : public testing::Test {
 protected:
  std::string PutImage(const Bytes& image) {
    WriteBytes(temp_.path() / "disk.d88", image);
    return "../disk.d88";
  }
  fs::path Start() {
    fs::create_directories(temp_.path() / "start");
    return temp_.path() / "start";
  }
  void Clear() {
    fs::remove_all(Start());
    Start();
  }
  RunResult Run(const std::string& tool, std::vector<std::string> args,
                const std::vector<std::string>& utf8) {
    args.insert(args.end(), utf8.begin(), utf8.end());
    return RunTool(tool, args, Start());
  }

  TempFolder temp_;
};

struct NameRow {
  const char* name;
  std::string field;      // the name field's bytes (up to 8)
  std::string extension;  // up to 3
  std::string shown;      // as created and listed, padded to 12 columns
};

// d88ts names are the disk's bytes: every kind of code page 932 text.
const std::vector<NameRow>& TsNameRows() {
  static const std::vector<NameRow> rows = {
      {"half-width katakana", "\xB1\xB2", "BIN", "ｱｲ.BIN      "},
      {"trail byte 0x5C", "\x83\x5C", "TXT", "ソ.TXT      "},
      {"NEC special character", "\x87\x40\x87\x41", "", "①②        "},
      {"0x80 and 0xA0", "A\x80\xA0", "", "A%80%A0     "},
      {"0xFD to 0xFF", "\xFD\xFE\xFF", "", "%FD%FE%FF   "},
      {"lead byte before the dot", "\x81", "BIN", "%81.BIN     "},
      {"lead byte at the end", "AB\x83", "", "AB%83       "},
      {"control byte",
       "\x01"
       "C",
       "", "%01C        "},
      {"mixed widths", "\xB1\x83\x5C\x80", "BIN", "ｱソ%80.BIN  "},
      {"slash", "A/B", "", "A_B         "},
      {"wider than the column", "\x80\x80\x80\x80", "\x01\x01\x01", "%80%80%80%80.%01%01%01"},
  };
  return rows;
}

std::string Trimmed(const std::string& shown) {
  return shown.substr(0, shown.find_last_not_of(' ') + 1);
}

TEST_F(Utf8Run, D88tsNamesAndDiskName) {
  TsDiskBuilder disk;
  disk.SetName("\xC3\xDE\xA8\xBD\xB8/1");  // "ﾃﾞｨｽｸ/1": a disk name keeps its '/'
  int track = 2;
  for (const NameRow& row : TsNameRows()) {
    disk.AddFile(row.field, row.extension, track, 1, Pattern(100, static_cast<uint8_t>(track)));
    ++track;
  }
  const std::string image = PutImage(disk.AddEndMark().Build());

  // Without -u (where that is code page 932), the same files by their raw names.
  std::vector<Bytes> contents;
  for (size_t i = 0; i < TsNameRows().size(); ++i) {
    contents.push_back(Pattern(100, static_cast<uint8_t>(2 + i)));
  }
  for (const std::vector<std::string>& utf8 : Utf8Options()) {
    SCOPED_TRACE(utf8.empty() ? "default" : "-u");
    Clear();
    const RunResult run = Run(D88tsPath(), {image}, utf8);
    std::string listing = "\n[ﾃﾞｨｽｸ/1] -> 000\n";
    Files files{{"000/", {}}};
    for (size_t i = 0; i < TsNameRows().size(); ++i) {
      const NameRow& row = TsNameRows()[i];
      char fields[64];
      snprintf(fields, sizeof fields, "  TRK:%02x SEC:01 SIZE:%6x\n", static_cast<unsigned>(2 + i),
               100u);
      listing += row.shown + fields;
      files["000/" + Trimmed(row.shown)] = contents[i];
    }
    EXPECT_EQ(run.out, listing);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Tree(Start()), files);
  }
  if (!d88::kUtf8Default) {
    // Without -u the names are the disk's bytes; the files hold the same.
    Clear();
    const RunResult raw = RunTool(D88tsPath(), {image}, Start());
    EXPECT_EQ(raw.exitCode, 0);
    std::vector<Bytes> written;
    for (const auto& [path, bytes] : Tree(Start())) {
      if (path != "000/") written.push_back(bytes);
    }
    std::sort(written.begin(), written.end());
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(written, contents);
  }
}

// CP/M names are 7-bit: what -u changes there is control bytes and messages.
TEST_F(Utf8Run, D88cpmNames) {
  CpmDiskBuilder disk;
  disk.AddFile(0, "\x01X", "BIN", Pattern(300, 1)).AddFile(0, "A/B", "", Pattern(300, 2));
  // A flagged space first: the empty name, which no host creates.
  disk.AddFile(0, "\xA0", "", Pattern(10, 3));
  const std::string image = PutImage(disk.Build());
  for (const std::vector<std::string>& utf8 : Utf8Options()) {
    SCOPED_TRACE(utf8.empty() ? "default" : "-u");
    Clear();
    const RunResult run = Run(D88cpmPath(), {image, "-d"}, utf8);
    EXPECT_EQ(run.out, "%01X.BIN       512\nA_B            512\n               256\n");
    EXPECT_EQ(run.err, utf8::WriteFailed(""));
    EXPECT_EQ(run.exitCode, 2);
    // Whole sectors, as CP/M records them.
    const auto sectors = [](Bytes bytes) {
      bytes.resize(512, 0);
      return bytes;
    };
    EXPECT_EQ(Tree(Start()),
              (Files{{"%01X.BIN", sectors(Pattern(300, 1))}, {"A_B", sectors(Pattern(300, 2))}}));
  }
}

// Every message once, in UTF-8.
TEST_F(Utf8Run, Messages) {
  TsDiskBuilder part;
  part.AddFile("\xB1", "BIN", 2, 1, Pattern(3000, 1)).AddEndMark();
  DiskBuilder damaged = part.ToDisk();
  std::vector<Sector>& sectors = damaged.Track(2);
  sectors.erase(sectors.begin() + 1);
  for (Sector& s : sectors) s.sectorCount = static_cast<uint16_t>(sectors.size());
  TsDiskBuilder noDirectory;
  DiskBuilder lost = noDirectory.ToDisk();
  lost.RemoveTrack(1);
  const std::string image = PutImage(Concat({damaged.Build(), lost.Build()}));
  WriteBytes(Start() / "file", {'x'});
  fs::create_directories(Start() / "taken" / fs::u8path("ｱ.BIN"));

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
    int exitCode;
  };
  const std::vector<Case> cases = {
      {"open failed", {"missing.d88"}, utf8::kOpenFailed, 1},
      {"no disk", {"file"}, utf8::kNoDisk, 1},
      {"folder failed", {image, "-o", "file"}, utf8::FolderFailed("file"), 1},
      {"read failed and directory failed",
       {image, "-l"},
       utf8::ReadFailed("ｱ.BIN") + utf8::DirectoryFailed(2),
       0},
      // A folder stands where the file would go.
      {"write failed",
       {image, "-d", "-o", "taken"},
       utf8::WriteFailed("ｱ.BIN") + utf8::ReadFailed("ｱ.BIN") + utf8::DirectoryFailed(2),
       2},
  };
  for (const std::vector<std::string>& utf8 : Utf8Options()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (utf8.empty() ? " (default)" : " -u"));
      const RunResult run = Run(D88tsPath(), c.args, utf8);
      EXPECT_EQ(run.err, c.err);
      EXPECT_EQ(run.exitCode, c.exitCode);
    }
    if (!LacksFullDevice()) {
      RunOptions options;
      options.output = RunOptions::Output::kFull;
      std::vector<std::string> args{image, "-l"};
      args.insert(args.end(), utf8.begin(), utf8.end());
      const RunResult run = RunTool(D88tsPath(), args, Start(), options);
      EXPECT_EQ(run.err,
                utf8::ReadFailed("ｱ.BIN") + utf8::DirectoryFailed(2) + utf8::kStdoutFailed);
      EXPECT_EQ(run.exitCode, 2);
    }
  }
}

// A path the user gave, inside a message: in code page 932 without -u
// (where that is the run's text), so that each line is one encoding, and as
// given with -u. A path that code page 932 cannot hold stays as given.
TEST_F(Utf8Run, PathsInMessages) {
  TsDiskBuilder disk;
  const std::string image =
      PutImage(disk.AddFile("A", "BIN", 2, 1, Pattern(10, 1)).AddEndMark().Build());
  struct Case {
    const char* name;
    std::function<void(const fs::path& start)> setUp;
    std::string folder;     // -o, UTF-8
    std::string shown;      // the folder message's path without -u
    std::string shownUtf8;  // with -u
    int exitCode;
    bool posixOnly;  // Windows writes '?' for what code page 932 lacks
  };
  const std::vector<Case> cases = {
      {"output folder",
       [](const fs::path& start) { WriteBytes(start / fs::u8path("出力"), {'x'}); }, "出力",
       "\x8Fo\x97\xCD", "出力", 1, false},
      {"disk folder in it",
       [](const fs::path& start) {
         fs::create_directory(start / fs::u8path("出力"));
         WriteBytes(start / fs::u8path("出力/000"), {'x'});
       },
       "出力", OnWindowsElse(std::string("\x8Fo\x97\xCD\\000"), std::string("\x8Fo\x97\xCD/000")),
       OnWindowsElse(std::string("出力\\000"), std::string("出力/000")), 2, false},
      {"a character code page 932 lacks",
       [](const fs::path& start) { WriteBytes(start / fs::u8path("\xF0\x9F\x98\x80"), {'x'}); },
       "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", 1, true},
  };
  for (const bool withU : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (withU ? " -u" : ""));
      if (c.posixOnly && d88::host::kUnicodeNames) continue;
      Clear();
      c.setUp(Start());
      const RunResult run =
          Run(D88tsPath(), {image, "-o", c.folder},
              withU ? std::vector<std::string>{"-u"} : std::vector<std::string>{});
      const bool cp932 = !withU && !d88::kUtf8Default;
      EXPECT_EQ(run.err, cp932 ? FolderFailed(c.shown) : utf8::FolderFailed(c.shownUtf8));
      EXPECT_EQ(run.exitCode, c.exitCode);
    }
  }
}

// The program's path in the usage line, likewise.
TEST_F(Utf8Run, ProgramPathInTheUsage) {
  if (d88::host::kUnicodeNames) GTEST_SKIP() << "Windows shows the program's base name";
  if (const auto why = LacksSymlinks()) GTEST_SKIP() << *why;
  const fs::path tool = Start() / fs::u8path("道具");
  fs::create_symlink(D88tsPath(), tool);
  const std::string folder = Start().u8string() + "/";
  const RunResult run = RunTool(tool.u8string(), {}, Start());
  EXPECT_EQ(run.err, d88::kUtf8Default ? utf8::TsUsage(tool.u8string())
                                       : TsUsage(folder + "\x93\xB9\x8B\xEF"));
  EXPECT_EQ(run.exitCode, 1);
  const RunResult help = RunTool(tool.u8string(), {"--help", "-u"}, Start());
  EXPECT_EQ(help.out, utf8::TsUsage(tool.u8string()));
}

}  // namespace
}  // namespace d88test
