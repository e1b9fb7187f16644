// The output code both tools share: safe names, the console texts, disk
// folders and the writing of one file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "d88_builder.h"
#include "expected_texts.h"
#include "extract_output.h"
#include "host_features.h"
#include "messages.h"
#include "name_rules.h"
#include "command_line.h"
#include "console.h"
#include "cpm_messages.h"
#include "host.h"
#include "text_encoding.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;
using d88test::Bytes;
using d88test::FolderFailed;
using d88test::WriteFailed;

// A name as the output code takes it, one column a byte.
d88::HostName Name(const std::string& text) { return {text, static_cast<int>(text.size())}; }

// Writes a file under the name text and reports a failure, as the walks do.
bool WriteAs(d88::ExtractOutput& output, const std::string& folder, const std::string& text,
             const uint8_t* data, size_t size) {
  d88::HostName name = Name(text);
  const bool written = output.WriteFile(folder, &name, data, size);
  if (!written) output.ReportWriteFailure(name);
  return written;
}

// Names without -u are the disk's bytes; only '/' would make a path, and a
// control byte would drive the terminal: it is escaped, as with -u.
TEST(TextEncodingTest, CodePage932NamesKeepTheirBytes) {
  if (d88::host::kUnicodeNames) GTEST_SKIP() << "this host decodes every name";
  struct Case {
    const char* name;
    std::string raw;
    std::string safe;
  };
  const std::vector<Case> cases = {
      {"plain name", "GAME.BIN", "GAME.BIN"},
      {"empty", "", ""},
      {"dot", ".", "."},
      {"dot dot", "..", ".."},
      {"one slash", "A/B.BIN", "A_B.BIN"},
      {"every slash", "//x/", "__x_"},
      {"parent folder attempt", "../ETC", ".._ETC"},
      {"bytes above 0x7F kept", "\x83Q\x81[\x83\x80.\xB1\xFF", "\x83Q\x81[\x83\x80.\xB1\xFF"},
      // "ã½" is 0x83 0x5C: its second byte is a backslash, and stays.
      {"double-byte character ending in a backslash", "\x83\\.BIN", "\x83\\.BIN"},
      {"slash after a lead byte", "\x83/", "\x83_"},
      {"other punctuation kept", "a:b*c?\"<>|\\", "a:b*c?\"<>|\\"},
      {"ESC and DEL escaped", "\x1B[2J\x7F", "%1B[2J%7F"},
      {"first and last control bytes", "\x01.\x1F", "%01.%1F"},
      {"control bytes side by side",
       "A\x01\x02\x03"
       "B",
       "A%01%02%03B"},
      {"a percent sign kept", "%41", "%41"},
  };
  const d88::TextEncoding encoding(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const d88::HostName name = encoding.FileName(c.raw);
    EXPECT_EQ(name.text, c.safe);
    EXPECT_EQ(name.width, static_cast<int>(c.safe.size()));
  }
}

// With -u a name is decoded from code page 932; what is no character, and
// every control byte, is escaped. The width counts the columns of the code
// page 932 listing: 1 a single-byte character, 2 a double-byte one, 3 an
// escape.
TEST(TextEncodingTest, Utf8DecodingEscapesAndWidths) {
  struct Case {
    const char* name;
    std::string raw;
    std::string decoded;
    int width;
  };
  const std::vector<Case> cases = {
      {"ASCII", "GAME.BIN", "GAME.BIN", 8},
      {"half-width katakana", "\xB1\xB2.BIN", "ｱｲ.BIN", 6},
      {"first and last katakana", "\xA1\xDF", "｡ﾟ", 2},
      {"trail byte 0x5C", "\x83\x5C.TXT", "ソ.TXT", 6},
      {"trail byte 0x7C", "\x83\x7C", "ポ", 2},
      {"NEC special character", "\x87\x40", "①", 2},
      {"IBM extension", "\xFA\x40", "ⅰ", 2},
      {"backslash and tilde are ASCII", "\x5C\x7E", "\\~", 2},
      {"percent is not escaped", "100%", "100%", 4},
      {"0x80", "A\x80", "A%80", 4},
      {"0xA0", "\xA0", "%A0", 3},
      {"0xFD 0xFE 0xFF", "\xFD\xFE\xFF", "%FD%FE%FF", 9},
      {"lead byte with a trail byte out of range", "\x81\x20X", "%81 X", 5},
      {"lead byte with an undefined pair", "\x85\x40", "%85@", 4},
      {"lead byte at the end", "AB\x83", "AB%83", 5},
      {"control bytes", "\x01\x1F\x7F", "%01%1F%7F", 9},
      {"mixed widths",
       "\xB1\x83\x5C\x80"
       "A",
       "ｱソ%80A", 7},
  };
  const d88::TextEncoding encoding(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const d88::HostName name = encoding.DiskName(c.raw);
    EXPECT_EQ(name.text, c.decoded);
    EXPECT_EQ(name.width, c.width);
  }
}

TEST(TextEncodingTest, DiskNamesWithoutUtf8EscapeControlBytes) {
  if (d88::host::kUnicodeNames) GTEST_SKIP() << "this host decodes every name";
  const d88::HostName name = d88::TextEncoding(false).DiskName("\x1B]0;T\x07/\xB1");
  EXPECT_EQ(name.text, "%1B]0;T%07/\xB1");
  EXPECT_EQ(name.width, 12);
}

TEST(TextEncodingTest, FileNamesPartNoPathDiskNamesKeepTheirSlash) {
  const d88::TextEncoding encoding(true);
  EXPECT_EQ(encoding.DiskName("A/\xB1").text, "A/ｱ");
  EXPECT_EQ(encoding.FileName("../\xB1").text.substr(0, 3), ".._");
  EXPECT_EQ(encoding.FileName("\x83/").text, "%83_");
}

TEST(TextEncodingTest, PaddedToColumns) {
  EXPECT_EQ(d88::TextEncoding::Padded({"ｱｲ.BIN", 6}, 12), "ｱｲ.BIN      ");
  EXPECT_EQ(d88::TextEncoding::Padded({"ABCDEFGH.XYZ", 12}, 12), "ABCDEFGH.XYZ");
  EXPECT_EQ(d88::TextEncoding::Padded({"%80%80%80%80%80", 15}, 12), "%80%80%80%80%80");
  // Appended, the columns are the name's own, not the line's.
  std::string line = "> ";
  d88::TextEncoding::AppendPadded(&line, {"ｱｲ.BIN", 6}, 12);
  EXPECT_EQ(line, "> ｱｲ.BIN      ");
}

// The tools' constants, filled in as the tools fill them, against the texts
// written out independently in the test support, in code page 932 and, as
// -u converts them, in UTF-8.
template <typename Argument>
std::string Formatted(const std::string& format, Argument argument) {
  char text[256];
  std::snprintf(text, sizeof text, format.c_str(), argument);
  return text;
}

TEST(MessagesTest, TextsInCodePage932AndUtf8) {
  struct Case {
    const char* name;
    std::function<std::string(const d88::TextEncoding&)> actual;
    std::string cp932;
    std::string utf8;
  };
  const auto text = [](const char* cp932) {
    return [cp932](const d88::TextEncoding& e) { return e.Message(cp932); };
  };
  const std::vector<Case> cases = {
      {"open failed", text(d88::kOpenFailedText), d88test::kOpenFailed, d88test::utf8::kOpenFailed},
      {"no disk", text(d88::kNoDiskText), d88test::kNoDisk, d88test::utf8::kNoDisk},
      {"not a D88 file", text(d88::kNotD88Text), d88test::kNotD88, d88test::utf8::kNotD88},
      {"standard output failed", text(d88::kStdoutFailedText), d88test::kStdoutFailed,
       d88test::utf8::kStdoutFailed},
      {"directory read failed",
       [](const d88::TextEncoding& e) {
         return Formatted(e.Message(d88::kDirectoryReadFailedFormat), 12);
       },
       d88test::DirectoryFailed(12), d88test::utf8::DirectoryFailed(12)},
      {"folder failed",
       [](const d88::TextEncoding& e) {
         return Formatted(e.Message(d88::kFolderFailedFormat), "007");
       },
       d88test::FolderFailed("007"), d88test::utf8::FolderFailed("007")},
      {"write failed",
       [](const d88::TextEncoding& e) {
         return Formatted(e.Message(d88::kWriteFailedFormat), "GAME.BIN");
       },
       d88test::WriteFailed("GAME.BIN"), d88test::utf8::WriteFailed("GAME.BIN")},
      {"read failed",
       [](const d88::TextEncoding& e) {
         return Formatted(e.Message(d88::kReadFailedFormat), "GAME.BIN");
       },
       d88test::ReadFailed("GAME.BIN"), d88test::utf8::ReadFailed("GAME.BIN")},
      {"usage of d88cpm",
       [](const d88::TextEncoding& e) { return d88::UsageText(d88::CpmUsage(), "d88cpm", e); },
       d88test::CpmUsage("d88cpm"), d88test::utf8::CpmUsage("d88cpm")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!d88::host::kUnicodeNames) {
      EXPECT_EQ(c.actual(d88::TextEncoding(false)), c.cp932);
    }
    EXPECT_EQ(c.actual(d88::TextEncoding(true)), c.utf8);
  }
}

// Runs each case inside a fresh folder and comes back, since the output code
// writes relative to the current directory.
class ExtractOutputTest : public testing::Test {
 protected:
  void SetUp() override {
    start_ = fs::current_path();
    fs::current_path(folder_.path());
  }
  void TearDown() override { fs::current_path(start_); }

  d88test::TempFolder folder_;
  d88::TextEncoding encoding_{false};
  d88::Console console_{encoding_};

 private:
  fs::path start_;
};

TEST_F(ExtractOutputTest, WriteFileWritesAndReplaces) {
  struct Case {
    const char* name;
    std::string folder;
    std::string file;
    size_t size;
  };
  fs::create_directory("000");
  d88test::WriteBytes("OLD.BIN", d88test::Pattern(5000, 9));
  const std::vector<Case> cases = {
      {"into the current folder", "", "A.BIN", 100},
      {"into a disk folder", "000", "B.BIN", 3000},
      {"an empty file", "", "EMPTY", 0},
      {"a longer file is cut to the new length", "", "OLD.BIN", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d88::ExtractOutput output(console_, "image.d88", "", false);
    const Bytes data = d88test::Pattern(c.size, 4);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(WriteAs(output, c.folder, c.file, data.data(), data.size()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(output.ExitStatus(), 0);
    EXPECT_EQ(d88test::ReadBytes(c.folder.empty() ? fs::path(c.file) : fs::path(c.folder) / c.file),
              data);
  }
}

// A write that must fail: what stands before it, where it goes, and what
// must stand afterwards.
struct WriteFailureCase {
  const char* name;
  std::function<void()> setUp;
  std::string folder;
  std::string file;
  size_t size;
  std::function<void()> check;
};

// Each case in a fresh folder of its own, entered for the case.
void ExpectWritesFail(const std::vector<WriteFailureCase>& cases) {
  for (const WriteFailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    d88test::TempFolder inner;
    const fs::path back = fs::current_path();
    fs::current_path(inner.path());
    if (c.setUp) c.setUp();
    const d88::TextEncoding encoding(false);
    d88::Console console(encoding);
    d88::ExtractOutput output(console, "image.d88", "", false);
    const Bytes data = d88test::Pattern(c.size, 4);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WriteAs(output, c.folder, c.file, data.data(), data.size()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), WriteFailed(c.file));
    EXPECT_EQ(output.ExitStatus(), 2);
    if (c.check) c.check();
    fs::current_path(back);
  }
}

const Bytes kImage = d88test::Pattern(1000, 7);

void ExpectImageUnchanged() { EXPECT_EQ(d88test::ReadBytes("image.d88"), kImage); }

TEST_F(ExtractOutputTest, WriteFileFailures) {
  ExpectWritesFail({
      {"empty name", nullptr, "", "", 10, nullptr},
      {"name \".\"", nullptr, "", ".", 10, nullptr},
      {"name \"..\"", nullptr, "", "..", 10, nullptr},
      {"\"..\" inside a disk folder", [] { fs::create_directory("001"); }, "001", "..", 10,
       nullptr},
      {"a folder in its place", [] { fs::create_directory("GAME.BIN"); }, "", "GAME.BIN", 10,
       [] { EXPECT_TRUE(fs::is_directory("GAME.BIN")); }},
      {"a disk folder that does not exist", nullptr, "005", "GAME.BIN", 10,
       [] { EXPECT_FALSE(fs::exists("005")); }},
      {"the image itself", [] { d88test::WriteBytes("image.d88", kImage); }, "", "image.d88", 10,
       ExpectImageUnchanged},
  });
}

TEST_F(ExtractOutputTest, WriteFileFailuresThroughLinks) {
  if (const auto why = d88test::LacksSymlinks()) GTEST_SKIP() << *why;
  ExpectWritesFail({
      {"a link to the image",
       [] {
         d88test::WriteBytes("image.d88", kImage);
         fs::create_symlink("image.d88", "LINK.D88");
       },
       "", "LINK.D88", 10, ExpectImageUnchanged},
      {"the image through a disk folder that links here",
       [] {
         d88test::WriteBytes("image.d88", kImage);
         fs::create_directory_symlink(".", "002");
       },
       "002", "image.d88", 10, ExpectImageUnchanged},
  });
}

// A read-only file that another program holds open (without letting it go)
// cannot be replaced: it is left as it was, read-only too.
TEST_F(ExtractOutputTest, WriteFileLeavesAHeldReadOnlyFileAsItWas) {
#if !defined(_WIN32)
  GTEST_SKIP() << "Windows' read-only attribute and sharing modes";
#else
  static HANDLE held = INVALID_HANDLE_VALUE;
  ExpectWritesFail({
      {"held read-only file",
       [] {
         d88test::WriteBytes("GAME.BIN", kImage);
         SetFileAttributesW(L"GAME.BIN", FILE_ATTRIBUTE_READONLY);
         held = CreateFileW(L"GAME.BIN", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
         ASSERT_NE(held, INVALID_HANDLE_VALUE);
       },
       "", "GAME.BIN", 10,
       [] {
         CloseHandle(held);
         EXPECT_EQ(GetFileAttributesW(L"GAME.BIN") & FILE_ATTRIBUTE_READONLY,
                   static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
         EXPECT_EQ(d88test::ReadBytes("GAME.BIN"), kImage);
         SetFileAttributesW(L"GAME.BIN", FILE_ATTRIBUTE_NORMAL);
       }},
  });
#endif
}

// A link in the file's place is replaced, never written through: the
// device behind it is not touched.
TEST_F(ExtractOutputTest, WriteFileReplacesALinkToADevice) {
  if (const auto why = d88test::LacksFullDevice()) GTEST_SKIP() << *why;
  if (const auto why = d88test::LacksSymlinks()) GTEST_SKIP() << *why;
  for (const size_t size : {size_t{10}, size_t{200000}}) {
    SCOPED_TRACE(size);
    fs::create_symlink("/dev/full", "FULL.BIN");
    d88::ExtractOutput output(console_, "image.d88", "", false);
    const Bytes data = d88test::Pattern(size, 4);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(WriteAs(output, "", "FULL.BIN", data.data(), data.size()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(fs::is_symlink("FULL.BIN"));
    EXPECT_EQ(d88test::ReadBytes("FULL.BIN"), data);
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    fs::remove("FULL.BIN");
  }
}

TEST_F(ExtractOutputTest, OneFailureMarksTheWholeRun) {
  d88::ExtractOutput output(console_, "image.d88", "", false);
  const Bytes data = d88test::Pattern(10, 1);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(WriteAs(output, "", "A", data.data(), data.size()));
  EXPECT_FALSE(WriteAs(output, "", "", data.data(), data.size()));
  EXPECT_TRUE(WriteAs(output, "", "B", data.data(), data.size()));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(output.ExitStatus(), 2);
}

struct DiskFolderCase {
  const char* name;
  int diskIndex;
  std::function<void()> setUp;
  bool usable;
  std::string folder;
  std::function<void()> check = nullptr;  // what must stand afterwards
};

// Each case in a fresh folder of its own, entered for the case.
void ExpectDiskFolders(const std::vector<DiskFolderCase>& cases) {
  for (const DiskFolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    d88test::TempFolder inner;
    const fs::path back = fs::current_path();
    fs::current_path(inner.path());
    if (c.setUp) c.setUp();
    const d88::TextEncoding encoding(false);
    d88::Console console(encoding);
    d88::ExtractOutput output(console, "image.d88", "", false);
    std::string folder = "unchanged";
    testing::internal::CaptureStderr();
    EXPECT_EQ(output.PrepareDiskFolder(c.diskIndex, &folder), c.usable);
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.usable) {
      EXPECT_EQ(err, "");
      EXPECT_EQ(folder, c.folder);
      EXPECT_TRUE(fs::is_directory(c.folder));
      EXPECT_EQ(output.ExitStatus(), 0);
    } else {
      EXPECT_EQ(err, FolderFailed(c.folder));
      EXPECT_EQ(folder, "unchanged");
      EXPECT_EQ(output.ExitStatus(), 2);
    }
    if (c.check) c.check();
    // The current directory never changes.
    EXPECT_TRUE(fs::equivalent(fs::current_path(), inner.path()));
    fs::current_path(back);
  }
}

TEST_F(ExtractOutputTest, PrepareDiskFolder) {
  ExpectDiskFolders({
      {"new folder", 0, nullptr, true, "000"},
      {"three digits", 63, nullptr, true, "063"},
      {"no limit of 64 disks", 64, nullptr, true, "064"},
      {"the last of three digits", 999, nullptr, true, "999"},
      {"then four digits", 1000, nullptr, true, "1000"},
      {"existing folder", 7, [] { fs::create_directory("007"); }, true, "007"},
      {"plain file", 1,
       [] {
         d88test::WriteBytes("001", {1, 2, 3});
       },
       false, "001"},
  });
}

// A link in a disk folder's place is never followed, whatever it leads to:
// it goes, a real folder takes its place, and what it led to stays as it was.
TEST_F(ExtractOutputTest, PrepareDiskFolderReplacesLinks) {
  if (const auto why = d88test::LacksSymlinks()) GTEST_SKIP() << *why;
  const auto isRealFolder = [](const char* path) {
    return [path] {
      EXPECT_FALSE(fs::is_symlink(path));
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(path)));
    };
  };
  ExpectDiskFolders({
      {"link to a folder", 8,
       [] {
         fs::create_directory("elsewhere");
         fs::create_directory_symlink("elsewhere", "008");
       },
       true, "008",
       [isRealFolder] {
         isRealFolder("008")();
         EXPECT_TRUE(fs::is_empty("elsewhere"));
       }},
      {"link to nothing", 2, [] { fs::create_symlink("missing", "002"); }, true, "002",
       [isRealFolder] {
         isRealFolder("002")();
         EXPECT_FALSE(fs::exists(fs::symlink_status("missing")));
       }},
      {"link to a plain file", 3,
       [] {
         d88test::WriteBytes("plain", {1});
         fs::create_symlink("plain", "003");
       },
       true, "003",
       [isRealFolder] {
         isRealFolder("003")();
         EXPECT_EQ(d88test::ReadBytes("plain"), Bytes{1});
       }},
  });
}

// The output folder and a disk folder, each moved aside and replaced by a
// link to a folder elsewhere after the run opened it: the files still go to
// the folders the run opened. Where the host lets no one move a folder the
// run holds (Windows), the move fails and the files stay where they were.
TEST_F(ExtractOutputTest, FoldersSwappedAfterTheyWereOpened) {
  if (const auto why = d88test::LacksSymlinks()) GTEST_SKIP() << *why;
  struct Case {
    const char* name;
    bool diskFolder;    // else the output folder, with -d
    std::string moved;  // where the folder the run opened is then
  };
  const std::vector<Case> cases = {
      {"output folder", false, "held"},
      {"disk folder", true, "out/held"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d88test::TempFolder inner;
    const fs::path back = fs::current_path();
    fs::current_path(inner.path());
    fs::create_directory("elsewhere");
    {
      d88::ExtractOutput output(console_, "image.d88", "out", false);
      ASSERT_TRUE(output.PrepareBaseFolder());
      std::string folder = output.BaseFolder();
      if (c.diskFolder) {
        ASSERT_TRUE(output.PrepareDiskFolder(0, &folder));
      }
      std::error_code ec;
      fs::rename(folder, c.moved, ec);
      const bool swapped = !ec;
      if (swapped) fs::create_directory_symlink(fs::absolute("elsewhere"), folder);
      const Bytes data = d88test::Pattern(300, 5);
      testing::internal::CaptureStderr();
      EXPECT_TRUE(WriteAs(output, folder, "GAME.BIN", data.data(), data.size()));
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      EXPECT_EQ(d88test::ReadBytes(fs::path(swapped ? c.moved : folder) / "GAME.BIN"), data);
      EXPECT_TRUE(fs::is_empty("elsewhere"));
    }
    fs::current_path(back);
  }
}

TEST(MarkedNameTest, MarkBeforeTheLastDot) {
  struct Case {
    d88::HostName name;
    int mark;
    std::string marked;
    int width;
  };
  const std::vector<Case> cases = {
      {Name("DATA"), 2, "DATA(2)", 7}, {Name("GAME.BIN"), 3, "GAME(3).BIN", 11},
      {Name(".BAS"), 2, "(2).BAS", 7}, {Name("A.B.C"), 10, "A.B(10).C", 9},
      {Name("END."), 2, "END(2).", 7}, {{"ｱｲ.BIN", 6}, 2, "ｱｲ(2).BIN", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marked);
    const d88::HostName marked = d88::MarkedName(c.name, c.mark);
    EXPECT_EQ(marked.text, c.marked);
    EXPECT_EQ(marked.width, c.width);
  }
}

// Writes data under each name in turn; gives the names created.
std::vector<std::string> WriteEach(d88::ExtractOutput& output, const std::string& folder,
                                   const std::vector<std::string>& names) {
  std::vector<std::string> created;
  for (size_t i = 0; i < names.size(); ++i) {
    const Bytes data = d88test::Pattern(100 + i, static_cast<uint8_t>(i));
    d88::HostName name = Name(names[i]);
    EXPECT_TRUE(output.WriteFile(folder, &name, data.data(), data.size())) << names[i];
    EXPECT_EQ(name.width, static_cast<int>(name.text.size()));
    created.push_back(name.text);
  }
  return created;
}

// No file of the run replaces another: the first free mark, in this run's
// files; a file from before the run is replaced; other folders are apart.
// A list-only run gives the same names and writes nothing.
TEST_F(ExtractOutputTest, NamesOfOneRunAreMarked) {
  d88test::WriteBytes("OLD.BIN", d88test::Pattern(5000, 9));
  fs::create_directory("000");
  const std::vector<std::string> names = {"A.BIN",   "A.BIN",   "A(2).BIN", "A.BIN",
                                          "OLD.BIN", "OLD.BIN", "a.bin"};
  const std::vector<std::string> created = {
      "A.BIN",
      "A(2).BIN",
      "A(2)(2).BIN",
      "A(3).BIN",
      "OLD.BIN",
      "OLD(2).BIN",
      d88test::OnWindowsElse<std::string>("a(4).bin", "a.bin")};
  for (const bool listOnly : {true, false}) {
    SCOPED_TRACE(listOnly ? "-l" : "written");
    d88::ExtractOutput output(console_, "image.d88", "", listOnly);
    EXPECT_EQ(WriteEach(output, "", names), created);
    EXPECT_EQ(WriteEach(output, "000", {"A.BIN"}), std::vector<std::string>{"A.BIN"});
    EXPECT_EQ(output.ExitStatus(), 0);
  }
  for (size_t i = 0; i < created.size(); ++i) {
    EXPECT_EQ(d88test::ReadBytes(created[i]), d88test::Pattern(100 + i, static_cast<uint8_t>(i)))
        << created[i];
  }
  EXPECT_EQ(d88test::ReadBytes("000/A.BIN"), d88test::Pattern(100, 0));
}

// Windows' names written on another host (the page): the run takes the 8.3
// short name of each file that needs one, as Windows' file system would,
// so that a later file of that name is marked; names ignore case.
TEST_F(ExtractOutputTest, WindowsNamesOnAnotherHostTakeShortNames) {
  if (d88::host::kUnicodeNames) {
    GTEST_SKIP() << "Windows' own file system gives the short names here";
  }
  d88::names::Choice& choice = d88::names::PosixChoice();
  const d88::names::Choice before = choice;
  choice = {d88::names::Rules::kWindows, true};
  const std::vector<std::string> names = {"A+B.TXT",   "A_B~1.TXT",         "a+b.txt",
                                          "A_B~2.TXT", "LONGFILENAME.TEXT", "longfi~1.tex",
                                          "GAME.BIN",  "GAME~1.BIN"};
  const std::vector<std::string> created = {"A+B.TXT",   "A_B~1(2).TXT",      "a+b(2).txt",
                                            "A_B~2.TXT", "LONGFILENAME.TEXT", "longfi~1(2).tex",
                                            "GAME.BIN",  "GAME~1.BIN"};
  for (const bool listOnly : {true, false}) {
    SCOPED_TRACE(listOnly ? "-l" : "written");
    fs::remove_all("000");
    fs::create_directory("000");
    d88::ExtractOutput output(console_, "image.d88", "", listOnly);
    EXPECT_EQ(WriteEach(output, "000", names), created);
    EXPECT_EQ(output.ExitStatus(), 0);
  }
  choice = before;
  // The host's own rules again: no short names, case kept apart.
  d88::ExtractOutput output(console_, "image.d88", "", true);
  EXPECT_EQ(WriteEach(output, "", {"A+B.TXT", "A_B~1.TXT"}),
            (std::vector<std::string>{"A+B.TXT", "A_B~1.TXT"}));
}

// A name the host takes for a file of the run's, here a hard link to one:
// the run's file is kept, found by who it is, not by its name.
TEST_F(ExtractOutputTest, AnotherNameOfAFileOfTheRunIsMarked) {
  d88::ExtractOutput output(console_, "image.d88", "", false);
  EXPECT_EQ(WriteEach(output, "", {"FIRST.BIN"}), std::vector<std::string>{"FIRST.BIN"});
  std::error_code ec;
  fs::create_hard_link("FIRST.BIN", "LINK.BIN", ec);
  if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
  EXPECT_EQ(WriteEach(output, "", {"LINK.BIN"}), std::vector<std::string>{"LINK(2).BIN"});
  EXPECT_EQ(d88test::ReadBytes("FIRST.BIN"), d88test::Pattern(100, 0));
  EXPECT_EQ(d88test::ReadBytes("LINK(2).BIN"), d88test::Pattern(100, 0));
}

// Each file of a name starts at the mark the last one of that name ended
// at: marks the run holds are skipped at once, one that failed is tried
// again, and a name of its own ("C(2).BIN") keeps its own count. -d puts a
// name of every disk into one folder this way.
TEST_F(ExtractOutputTest, EachNameGoesOnFromItsLastMark) {
  fs::create_directory("B(2).BIN");
  d88::ExtractOutput output(console_, "image.d88", "", false);
  struct Step {
    const char* name;
    bool written;
    const char* as;
  };
  const std::vector<Step> steps = {
      {"C.BIN", true, "C.BIN"},     {"C.BIN", true, "C(2).BIN"}, {"C(2).BIN", true, "C(2)(2).BIN"},
      {"C.BIN", true, "C(3).BIN"},  {"B.BIN", true, "B.BIN"},    {"B.BIN", false, "B(2).BIN"},
      {"B.BIN", false, "B(2).BIN"}, {"C.BIN", true, "C(4).BIN"},
  };
  const Bytes data = d88test::Pattern(10, 1);
  for (const Step& step : steps) {
    d88::HostName name = Name(step.name);
    EXPECT_EQ(output.WriteFile("", &name, data.data(), data.size()), step.written) << step.as;
    EXPECT_EQ(name.text, step.as);
  }
  EXPECT_TRUE(fs::is_directory("B(2).BIN"));
}

// Who the run's files are is looked up when a name is first found taken:
// files written before that lookup and files written after it are both
// found, in any folder of the run.
TEST_F(ExtractOutputTest, FilesOfTheRunAreFoundBeforeAndAfterAFirstLookup) {
  d88::ExtractOutput output(console_, "image.d88", "", false);
  fs::create_directory("000");
  EXPECT_EQ(WriteEach(output, "", {"A.BIN", "B.BIN"}),
            (std::vector<std::string>{"A.BIN", "B.BIN"}));
  std::error_code ec;
  fs::create_hard_link("B.BIN", "000/LINK1.BIN", ec);
  if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
  EXPECT_EQ(WriteEach(output, "000", {"LINK1.BIN", "C.BIN"}),
            (std::vector<std::string>{"LINK1(2).BIN", "C.BIN"}));
  fs::create_hard_link("000/C.BIN", "LINK2.BIN");
  fs::create_hard_link("A.BIN", "LINK3.BIN");
  EXPECT_EQ(WriteEach(output, "", {"LINK2.BIN", "LINK3.BIN"}),
            (std::vector<std::string>{"LINK2(2).BIN", "LINK3(2).BIN"}));
  EXPECT_EQ(d88test::ReadBytes("B.BIN"), d88test::Pattern(101, 1));
  EXPECT_EQ(d88test::ReadBytes("000/C.BIN"), d88test::Pattern(101, 1));
  EXPECT_EQ(d88test::ReadBytes("A.BIN"), d88test::Pattern(100, 0));
}

TEST_F(ExtractOutputTest, OutputFolderIsMadeWithItsParents) {
  d88::ExtractOutput output(console_, "image.d88", "a/b/c", false);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(output.PrepareBaseFolder());
  std::string folder;
  EXPECT_TRUE(output.PrepareDiskFolder(3, &folder));
  EXPECT_TRUE(WriteAs(output, folder, "F.BIN", nullptr, 0));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Joined with the host's separator.
  EXPECT_EQ(folder, d88test::OnWindowsElse<std::string>("a/b/c\\003", "a/b/c/003"));
  EXPECT_TRUE(fs::is_regular_file("a/b/c/003/F.BIN"));
}

TEST_F(ExtractOutputTest, OutputFolderThatCannotBeMade) {
  for (const std::string& path : {std::string("file"), std::string("file/below")}) {
    SCOPED_TRACE(path);
    d88test::WriteBytes("file", {1});
    d88::ExtractOutput output(console_, "image.d88", path, false);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(output.PrepareBaseFolder());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), FolderFailed(path));
    EXPECT_EQ(d88test::ReadBytes("file"), Bytes{1});
  }
}

// A list-only run takes every step and makes nothing, names it would refuse
// included.
TEST_F(ExtractOutputTest, ListOnlyWritesNothing) {
  d88::ExtractOutput output(console_, "image.d88", "new/folder", true);
  const Bytes data = d88test::Pattern(10, 1);
  std::string folder;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(output.PrepareBaseFolder());
  EXPECT_TRUE(output.PrepareDiskFolder(0, &folder));
  EXPECT_TRUE(WriteAs(output, folder, "A.BIN", data.data(), data.size()));
  EXPECT_TRUE(WriteAs(output, folder, "..", data.data(), data.size()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(output.ExitStatus(), 0);
  EXPECT_TRUE(fs::is_empty(fs::current_path()));
}

}  // namespace
