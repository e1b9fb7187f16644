// The names a run creates, through both tools: no file of a run replaces
// another of the same run, whatever makes their names equal (a disk and its
// copy with -d, two CP/M user numbers, names cut at a zero byte, the host's
// rules, escapes, case where the host ignores it); the later is created and
// listed as NAME(2).EXT, and -l lists the same names. Control bytes of names
// and disk names reach neither the terminal nor a name.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "d88_builder.h"
#include "host.h"
#include "host_features.h"
#include "tools.h"

namespace d88test {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, Bytes>;

// One file of a disk, its name as each format stores it. A CP/M name field
// with a space first is an unused entry: an empty CP/M name is 0xA0, a
// flagged space, which the walk reads as a space.
struct Entry {
  std::string tsName, tsExtension;
  std::string cpmName, cpmExtension;
  uint8_t user = 0;
};
Entry Both(const std::string& name, const std::string& extension, uint8_t user = 0) {
  return {name, extension, name, extension, user};
}

// Whole 256-byte sectors, so that both formats give the same lengths.
Bytes DataOf(size_t index) { return Pattern(256 * (index + 1), static_cast<uint8_t>(index + 1)); }

Bytes BuildDisk(Tool tool, const std::string& diskName, const std::vector<Entry>& entries) {
  if (tool == Tool::kTs) {
    TsDiskBuilder disk;
    disk.SetName(diskName);
    for (size_t i = 0; i < entries.size(); ++i) {
      disk.AddFile(entries[i].tsName, entries[i].tsExtension, static_cast<int>(2 + i), 1,
                   DataOf(i));
    }
    return disk.AddEndMark().Build();
  }
  CpmDiskBuilder disk;
  disk.SetName(diskName);
  for (size_t i = 0; i < entries.size(); ++i) {
    disk.AddFile(entries[i].user, entries[i].cpmName, entries[i].cpmExtension, DataOf(i));
  }
  return disk.Build();
}

// The listing line of file index of a disk built above, under name.
std::string Line(Tool tool, const std::string& name, size_t index) {
  char fields[64];
  if (tool == Tool::kTs) {
    snprintf(fields, sizeof fields, "  TRK:%02zx SEC:01 SIZE:%6zx\n", 2 + index,
             DataOf(index).size());
  } else {
    snprintf(fields, sizeof fields, " %5zu\n", DataOf(index).size());
  }
  return ListingPadded(name) + fields;
}

// Whether names that differ in case are one name on this host.
bool NamesIgnoreCase() { return d88::host::NameKey("a") == d88::host::NameKey("A"); }

class OutputNamesTest : public testing::Test {
 protected:
  fs::path Start() {
    fs::create_directories(temp_.path() / "start");
    return temp_.path() / "start";
  }
  // Runs tool in a fresh start folder on image, with args after its path.
  RunResult Run(Tool tool, const Bytes& image, const std::vector<std::string>& args) {
    fs::remove_all(temp_.path() / "start");
    WriteBytes(temp_.path() / "disk.d88", image);
    std::vector<std::string> all{"../disk.d88"};
    all.insert(all.end(), args.begin(), args.end());
    return RunTool(ToolPath(tool), all, Start());
  }
  TempFolder temp_;
};

enum class Tools { kBoth, kTsOnly, kCpmOnly };

struct SameNameRow {
  const char* label;
  Tools tools;
  std::vector<std::string> options;
  std::vector<Entry> entries;
  std::vector<std::string> names;  // as created and listed, in the entries' order
};

// Entries of one name and user on a CP/M disk are one file: the repeated
// names here are under other user numbers, which d88ts does not have.
std::vector<SameNameRow> SameNameRows() {
  const std::string cut("DATA\0\0\0\0", 8);
  const Entry noName{"", "BAS", "\xA0", "BAS", 0};
  const Entry noNameAgain{"", "BAS", "\xA0", "BAS", 1};
  std::vector<Entry> ten;
  for (uint8_t user = 0; user < 10; ++user) ten.push_back(Both("X", "Y", user));
  return {
      {"two user numbers",
       Tools::kCpmOnly,
       {},
       {Both("SAME", "TXT", 0), Both("SAME", "TXT", 1)},
       {"SAME.TXT", "SAME(2).TXT"}},
      {"names cut at a zero byte",
       Tools::kBoth,
       {},
       {Both(cut, "BIN"), Both(cut, "DAT")},
       {"DATA", "DATA(2)"}},
      {"a slash made '_'",
       Tools::kBoth,
       {},
       {Both("A/", "TXT"), Both("A_", "TXT")},
       {"A_.TXT", "A_(2).TXT"}},
      {"a control byte and its escape",
       Tools::kBoth,
       {},
       {Both("A\x01", "TXT"), Both("A%01", "TXT")},
       {"A%01.TXT", "A%01(2).TXT"}},
      {"a byte that is no character and its escape, with -u",
       Tools::kTsOnly,
       {"-u"},
       {Both("A\x80", ""), Both("A%80", "")},
       {"A%80", "A%80(2)"}},
      {"a marked name on the disk already",
       Tools::kBoth,
       {},
       {Both("A", "BIN"), Both("A(2)", "BIN"), Both("A", "BIN", 1)},
       {"A.BIN", "A(2).BIN", "A(3).BIN"}},
      {"no extension, no name",
       Tools::kBoth,
       {},
       {Both("DATA", ""), Both("DATA", "", 1), noName, noNameAgain},
       {"DATA", "DATA(2)", ".BAS", "(2).BAS"}},
      {"ten of one name",
       Tools::kBoth,
       {},
       ten,
       {"X.Y", "X(2).Y", "X(3).Y", "X(4).Y", "X(5).Y", "X(6).Y", "X(7).Y", "X(8).Y", "X(9).Y",
        "X(10).Y"}},
      // Windows' rules make '?' a '_'; elsewhere these are two names.
      {"a reserved character on Windows",
       Tools::kBoth,
       {},
       {Both("A?", "TXT"), Both("A_", "TXT")},
       OnWindowsElse<std::vector<std::string>>({"A_.TXT", "A_(2).TXT"}, {"A?.TXT", "A_.TXT"})},
      {"names differing in case",
       Tools::kBoth,
       {},
       {Both("game", "bin"), Both("GAME", "BIN")},
       NamesIgnoreCase() ? std::vector<std::string>{"game.bin", "GAME(2).BIN"}
                         : std::vector<std::string>{"game.bin", "GAME.BIN"}},
  };
}

// Each row through each tool, into disk folders and with -d, and with -l:
// the same names listed, nothing created.
TEST_F(OutputNamesTest, SameNamesInOneRunAreMarked) {
  for (const SameNameRow& row : SameNameRows()) {
    for (const Tool tool : {Tool::kTs, Tool::kCpm}) {
      if ((row.tools == Tools::kTsOnly && tool != Tool::kTs) ||
          (row.tools == Tools::kCpmOnly && tool != Tool::kCpm)) {
        continue;
      }
      const Bytes image = BuildDisk(tool, "DISK", row.entries);
      for (const bool folders : {true, false}) {
        for (const bool listOnly : {false, true}) {
          SCOPED_TRACE(std::string(row.label) + ", " + ToolName(tool) + (folders ? "" : ", -d") +
                       (listOnly ? ", -l" : ""));
          std::vector<std::string> args = row.options;
          if (!folders) args.push_back("-d");
          if (listOnly) args.push_back("-l");
          const RunResult run = Run(tool, image, args);
          const std::string folder = folders ? "000/" : "";
          std::string listing = folders && tool == Tool::kTs ? "\n[DISK] -> 000\n" : "";
          Files files;
          if (folders && !listOnly) files["000/"] = {};
          for (size_t i = 0; i < row.names.size(); ++i) {
            listing += Line(tool, row.names[i], i);
            if (!listOnly) files[folder + row.names[i]] = DataOf(i);
          }
          EXPECT_EQ(run.out, listing);
          EXPECT_EQ(run.err, "");
          EXPECT_EQ(run.exitCode, 0);
          EXPECT_EQ(Tree(Start()), files);
        }
      }
    }
  }
}

// With -d a disk and its copy meet in one folder: the copy's files are
// marked. In disk folders they stay apart.
TEST_F(OutputNamesTest, DiskAndItsCopy) {
  const std::vector<Entry> entries = {Both("GAME", "BIN"), Both("DATA", "")};
  for (const Tool tool : {Tool::kTs, Tool::kCpm}) {
    const Bytes disk = BuildDisk(tool, "DISK", entries);
    const Bytes image = Concat({disk, disk});
    for (const bool folders : {true, false}) {
      for (const bool listOnly : {false, true}) {
        SCOPED_TRACE(std::string(ToolName(tool)) + (folders ? "" : ", -d") +
                     (listOnly ? ", -l" : ""));
        std::vector<std::string> args;
        if (!folders) args.push_back("-d");
        if (listOnly) args.push_back("-l");
        const RunResult run = Run(tool, image, args);
        std::string listing;
        Files files;
        for (int copy = 0; copy < 2; ++copy) {
          const std::string folder = folders ? "00" + std::to_string(copy) + "/" : "";
          if (folders && tool == Tool::kTs)
            listing += "\n[DISK] -> 00" + std::to_string(copy) + "\n";
          if (folders && !listOnly) files[folder] = {};
          const std::vector<std::string> names =
              copy == 0 || folders ? std::vector<std::string>{"GAME.BIN", "DATA"}
                                   : std::vector<std::string>{"GAME(2).BIN", "DATA(2)"};
          for (size_t i = 0; i < names.size(); ++i) {
            listing += Line(tool, names[i], i);
            if (!listOnly) files[folder + names[i]] = DataOf(i);
          }
        }
        EXPECT_EQ(run.out, listing);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(Tree(Start()), files);
      }
    }
  }
}

// A file that stood in the folder before the run is replaced, as before:
// only the run's own files are kept from each other.
TEST_F(OutputNamesTest, FilesFromBeforeTheRunAreReplaced) {
  const std::vector<Entry> entries = {Both("GAME", "BIN"), Both("GAME", "BIN")};
  for (const Tool tool : {Tool::kTs, Tool::kCpm}) {
    SCOPED_TRACE(ToolName(tool));
    fs::remove_all(Start());
    WriteBytes(temp_.path() / "disk.d88", BuildDisk(tool, "DISK", entries));
    WriteBytes(Start() / "GAME.BIN", Pattern(9000, 0x55));
    const RunResult run = RunTool(ToolPath(tool), {"../disk.d88", "-d"}, Start());
    EXPECT_EQ(run.out, Line(tool, "GAME.BIN", 0) + Line(tool, "GAME(2).BIN", 1));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Tree(Start()), (Files{{"GAME.BIN", DataOf(0)}, {"GAME(2).BIN", DataOf(1)}}));
  }
}

// ESC and DEL in names and in a disk name: escaped in every mode, so the
// listing drives no terminal and no name holds them.
TEST_F(OutputNamesTest, ControlBytesAreEscapedWithAndWithoutU) {
  const std::vector<Entry> entries = {Both("\x1B[2J", "\x7F"), Both("A\x1B", "B")};
  for (const Tool tool : {Tool::kTs, Tool::kCpm}) {
    const Bytes image = BuildDisk(tool, "\x1B]0;T\x07", entries);
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"-u"}}) {
      SCOPED_TRACE(std::string(ToolName(tool)) + (options.empty() ? "" : ", -u"));
      const RunResult run = Run(tool, image, options);
      std::string listing = tool == Tool::kTs ? "\n[%1B]0;T%07] -> 000\n" : "";
      listing += Line(tool, "%1B[2J.%7F", 0) + Line(tool, "A%1B.B", 1);
      EXPECT_EQ(run.out, listing);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.exitCode, 0);
      EXPECT_EQ(Tree(Start()),
                (Files{{"000/", {}}, {"000/%1B[2J.%7F", DataOf(0)}, {"000/A%1B.B", DataOf(1)}}));
    }
  }
}

}  // namespace
}  // namespace d88test
