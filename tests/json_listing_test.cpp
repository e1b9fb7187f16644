// -j as a program reads it: every line one JSON object, every disk whose
// directory was read and every file, with the files and sizes the text
// listing shows and the folders and files the run writes unchanged; names
// in UTF-8 whatever -u says; messages on standard error as without -j.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "d88_builder.h"
#include "expected_texts.h"
#include "host_features.h"
#include "listing_numbers.h"
#include "text_encoding.h"

namespace d88test {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, Bytes>;

// A JSON value, as far as the listing needs one.
struct Json {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;  // UTF-8
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;  // in order, no duplicate keys

  const Json* Find(const std::string& key) const {
    for (const auto& [name, value] : members) {
      if (name == key) return &value;
    }
    return nullptr;
  }
  const Json& operator[](const std::string& key) const {
    static const Json kMissing;
    const Json* value = Find(key);
    return value ? *value : kMissing;
  }
};

// A strict reader of one JSON text (RFC 8259): anything else, trailing bytes
// included, and strings that are not UTF-8 make it fail.
class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : text_(text) {}

  std::optional<Json> Read() {
    Json value;
    SkipSpace();
    if (!Value(&value, 0)) return std::nullopt;
    SkipSpace();
    if (at_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  bool Value(Json* value, int depth) {
    if (depth > 16 || at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') return Object(value, depth);
    if (c == '[') return Array(value, depth);
    if (c == '"') {
      value->kind = Json::Kind::kString;
      return String(&value->text);
    }
    if (Word("true")) {
      value->kind = Json::Kind::kBool;
      value->boolean = true;
      return true;
    }
    if (Word("false")) {
      value->kind = Json::Kind::kBool;
      return true;
    }
    if (Word("null")) return true;
    return Number(value);
  }

  bool Object(Json* value, int depth) {
    value->kind = Json::Kind::kObject;
    ++at_;
    SkipSpace();
    if (Take('}')) return true;
    do {
      SkipSpace();
      std::string key;
      if (!String(&key) || value->Find(key) != nullptr) return false;
      SkipSpace();
      if (!Take(':')) return false;
      SkipSpace();
      Json member;
      if (!Value(&member, depth + 1)) return false;
      value->members.emplace_back(key, member);
      SkipSpace();
    } while (Take(','));
    return Take('}');
  }

  bool Array(Json* value, int depth) {
    value->kind = Json::Kind::kArray;
    ++at_;
    SkipSpace();
    if (Take(']')) return true;
    do {
      SkipSpace();
      Json item;
      if (!Value(&item, depth + 1)) return false;
      value->items.push_back(item);
      SkipSpace();
    } while (Take(','));
    return Take(']');
  }

  bool String(std::string* out) {
    if (!Take('"')) return false;
    while (at_ < text_.size()) {
      const auto byte = static_cast<uint8_t>(text_[at_]);
      if (byte == '"') {
        ++at_;
        return true;
      }
      if (byte < 0x20) return false;
      if (byte == '\\') {
        if (++at_ >= text_.size()) return false;
        const char e = text_[at_++];
        static const std::string kSimple = "\"\\/bfnrt";
        static const std::string kMeaning = "\"\\/\b\f\n\r\t";
        const size_t simple = kSimple.find(e);
        if (simple != std::string::npos) {
          out->push_back(kMeaning[simple]);
        } else if (e == 'u') {
          if (at_ + 4 > text_.size()) return false;
          unsigned code = 0;
          for (int i = 0; i < 4; ++i) {
            const char h = text_[at_++];
            if (!std::isxdigit(static_cast<unsigned char>(h))) return false;
            code = code * 16 + static_cast<unsigned>(std::stoi(std::string(1, h), nullptr, 16));
          }
          // The listing escapes only control characters.
          if (code >= 0x80) return false;
          out->push_back(static_cast<char>(code));
        } else {
          return false;
        }
        continue;
      }
      // One UTF-8 character, checked.
      int length = byte < 0x80             ? 1
                   : (byte & 0xE0) == 0xC0 ? 2
                   : (byte & 0xF0) == 0xE0 ? 3
                   : (byte & 0xF8) == 0xF0 ? 4
                                           : 0;
      if (length == 0 || (length == 2 && byte < 0xC2) || at_ + length > text_.size()) return false;
      for (int i = 1; i < length; ++i) {
        if ((static_cast<uint8_t>(text_[at_ + i]) & 0xC0) != 0x80) return false;
      }
      out->append(text_, at_, static_cast<size_t>(length));
      at_ += static_cast<size_t>(length);
    }
    return false;
  }

  bool Number(Json* value) {
    const size_t start = at_;
    Take('-');
    if (Take('0')) {
    } else if (!Digits()) {
      return false;
    }
    if (Take('.') && !Digits()) return false;
    if (Take('e') || Take('E')) {
      if (!Take('+')) Take('-');
      if (!Digits()) return false;
    }
    value->kind = Json::Kind::kNumber;
    value->number = std::strtod(text_.substr(start, at_ - start).c_str(), nullptr);
    return true;
  }

  bool Digits() {
    const size_t start = at_;
    while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) ++at_;
    return at_ > start;
  }
  bool Word(const char* word) {
    const std::string w = word;
    if (text_.compare(at_, w.size(), w) != 0) return false;
    at_ += w.size();
    return true;
  }
  bool Take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  void SkipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  const std::string& text_;
  size_t at_ = 0;
};

// Every line of out read as a JSON object; a failure for each line that is
// not one, and for output that does not end with a line end.
std::vector<Json> JsonLines(const std::string& out) {
  std::vector<Json> objects;
  EXPECT_TRUE(out.empty() || out.back() == '\n') << out;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    const std::optional<Json> value = JsonReader(line).Read();
    EXPECT_TRUE(value && value->kind == Json::Kind::kObject) << "not a JSON object: " << line;
    if (value) objects.push_back(*value);
    start = end + 1;
  }
  return objects;
}

// A file as a listing gives it: name as shown and size.
struct Listed {
  std::string name;
  int64_t size;
  bool operator==(const Listed& o) const { return name == o.name && size == o.size; }
};
void PrintTo(const Listed& l, std::ostream* os) { *os << l.name << " " << l.size; }

// The files of a text listing (run with -u): d88ts "NAME  TRK:.. SEC:.. SIZE:hex",
// d88cpm "NAME[!...] decimal"; d88ts's disk lines skipped.
std::vector<Listed> TextListed(const std::string& out, bool ts) {
  std::vector<Listed> files;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    start = end + 1;
    if (line.empty() || (ts && line[0] == '[')) continue;
    if (ts) {
      const size_t fields = line.find("  TRK:");
      const size_t size = line.find("SIZE:");
      if (fields == std::string::npos || size == std::string::npos) {
        ADD_FAILURE() << "not a listing line: " << line;
        continue;
      }
      std::string name = line.substr(0, fields);
      while (!name.empty() && name.back() == ' ') name.pop_back();
      files.push_back({name, std::stoll(line.substr(size + 5), nullptr, 16)});
    } else {
      const size_t space = line.find_last_of(' ');
      std::string name = line.substr(0, space);
      while (!name.empty() && (name.back() == ' ' || name.back() == '!')) name.pop_back();
      files.push_back({name, std::stoll(line.substr(space + 1))});
    }
  }
  return files;
}

struct Tool {
  std::string name;
  std::string path;
  bool ts;
  std::vector<std::pair<std::string, Bytes>> images;
};

Bytes WithoutSectors(DiskBuilder disk, int track, int first, int last) {
  std::vector<Sector>& sectors = disk.Track(track);
  std::vector<Sector> kept;
  for (const Sector& s : sectors) {
    if (s.r < first || s.r > last) kept.push_back(s);
  }
  for (Sector& s : kept) s.sectorCount = static_cast<uint16_t>(kept.size());
  sectors = kept;
  return disk.Build();
}

Tool Ts() {
  Tool tool{"d88ts", D88tsPath(), true, {}};
  TsDiskBuilder first;
  first.SetName("FIRST").AddFile("A", "BIN", 2, 1, Pattern(3000, 1));
  first.AddFile("PCMA", "DAT", 3, 1, Pattern(700, 2)).AddEndMark();
  TsDiskBuilder japanese;
  // "ゲーム" as the disk's name; a name with a double-byte character whose
  // second byte is '\', a quote and a control byte.
  japanese.SetName("\x83Q\x81[\x83\x80");
  japanese.PutData(2, 1, Pattern(100, 3)).AddEntry("\x83\\\"\\\x01", "BIN", 2, 1, 1, 100);
  japanese.AddFile("\xB1\xB2", "", 3, 1, Pattern(10, 4)).AddEndMark();
  tool.images.push_back({"clean", Concat({first.Build(), japanese.Build()})});
  TsDiskBuilder part;
  part.SetName("DAMAGED").AddFile("PART", "BIN", 2, 1, Pattern(3000, 9));
  // Nothing of it can be read: not written, not in the text listing.
  part.AddEntry("GONE", "BIN", 30, 1, 1, 100).AddFile("OK", "BIN", 4, 1, Pattern(50, 1));
  part.AddEndMark();
  TsDiskBuilder lost;
  lost.AddFile("LOST", "BIN", 2, 1, Pattern(10, 9)).AddEndMark();
  tool.images.push_back({"damaged", Concat({WithoutSectors(part.ToDisk(), 2, 2, 2),
                                            WithoutSectors(lost.ToDisk(), 1, 2, 2)})});
  return tool;
}

Tool Cpm() {
  Tool tool{"d88cpm", D88cpmPath(), false, {}};
  CpmDiskBuilder first;
  first.SetName("CPM").AddFile(0, "A", "BIN", Pattern(5000, 1));
  first.AddFile(3, "\x83\\\"\\", "TXT", Pattern(300, 2));
  CpmDiskBuilder second;
  second.AddFile(0, "C", "", Pattern(40000, 3));
  tool.images.push_back({"clean", Concat({first.Build(), second.Build()})});
  CpmDiskBuilder part;
  part.AddFile(0, "PART", "BIN", Pattern(5000, 9)).AddFile(0, "OK", "BIN", Pattern(10, 1));
  CpmDiskBuilder lost;
  lost.AddFile(0, "LOST", "BIN", Pattern(10, 9));
  DiskBuilder lostDisk = lost.ToDisk();
  lostDisk.RemoveTrack(4);
  // PART's second block (3) is records 9 to 16 of track index 5.
  tool.images.push_back(
      {"damaged", Concat({WithoutSectors(part.ToDisk(), 5, 9, 16), lostDisk.Build()})});
  return tool;
}

void PrintTo(const Tool& tool, std::ostream* os) { *os << tool.name; }

class JsonListingTest : public testing::TestWithParam<Tool> {
 protected:
  const Tool& T() const { return GetParam(); }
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
  RunResult Run(const Bytes& image, std::vector<std::string> options) {
    options.insert(options.begin(), PutImage(image));
    return RunTool(T().path, options, Start());
  }

  TempFolder temp_;
};

// With any options, -j changes standard output alone: the same messages, exit
// status and files; every line is a JSON object, the disks first of their
// files; the files written and their sizes are those of the text listing and
// of the tree, at the paths given.
TEST_P(JsonListingTest, SameRunAsTheTextListing) {
  for (const auto& [imageName, image] : T().images) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"-l"}, {"-d"}, {"-o", "out"}, {"-d", "-l", "-o", "x/y"}}) {
      std::string trace = imageName;
      for (const std::string& o : options) trace += " " + o;
      SCOPED_TRACE(trace);
      std::vector<std::string> utf8 = options;
      utf8.push_back("-u");
      Clear();
      const RunResult listed = Run(image, utf8);
      for (const std::vector<std::string>& extra :
           {std::vector<std::string>{}, std::vector<std::string>{"-u"}}) {
        SCOPED_TRACE(extra.empty() ? "-j" : "-j -u");
        std::vector<std::string> text = options;
        text.insert(text.end(), extra.begin(), extra.end());
        Clear();
        const RunResult textRun = Run(image, text);
        const Files tree = Tree(Start());
        std::vector<std::string> json = text;
        json.push_back("-j");
        Clear();
        const RunResult run = Run(image, json);
        EXPECT_EQ(run.exitCode, textRun.exitCode);
        EXPECT_EQ(run.err, textRun.err);
        EXPECT_EQ(Tree(Start()), tree);
        // Without -u the files' names are the directory's bytes, which the
        // JSON listing gives in UTF-8.
        const bool namesAsListed = !extra.empty() || d88::kUtf8Default || d88::host::kUnicodeNames;

        const bool listOnly = std::find(options.begin(), options.end(), "-l") != options.end();
        const bool noFolders = std::find(options.begin(), options.end(), "-d") != options.end();
        const std::string base = std::find(options.begin(), options.end(), "-o") != options.end()
                                     ? options.back() + "/"
                                     : "";
        std::vector<Listed> written;
        std::vector<Listed> all;
        int disk = -1;
        for (const Json& line : JsonLines(run.out)) {
          const std::string type = line["type"].text;
          if (type == "disk") {
            EXPECT_EQ(line["schema"].number, 2);
            EXPECT_EQ(line["tool"].text, T().name);
            EXPECT_GT(line["index"].number, disk);
            disk = static_cast<int>(line["index"].number);
            EXPECT_EQ(line["name"].kind, Json::Kind::kString);
            EXPECT_EQ(line["nameBytes"].kind, Json::Kind::kString);
            // A disk whose files do not follow has no folder.
            if (noFolders || line["folder"].kind == Json::Kind::kNull) {
              EXPECT_EQ(line["folder"].kind, Json::Kind::kNull);
              EXPECT_TRUE(noFolders || line["directoryRead"].text != "whole");
            } else {
              char folder[8];
              snprintf(folder, sizeof folder, "%03d", disk);
              EXPECT_EQ(line["folder"].text, folder);
            }
            continue;
          }
          if (type == "message") {
            EXPECT_EQ(line["code"].kind, Json::Kind::kString);
            EXPECT_EQ(line["text"].kind, Json::Kind::kString);
            continue;
          }
          ASSERT_EQ(type, "file");
          EXPECT_LE(line["disk"].number, disk) << "a file before its disk";
          const Listed file{line["name"].text, static_cast<int64_t>(line["size"].number)};
          all.push_back(file);
          EXPECT_EQ(line["damaged"].kind, Json::Kind::kBool);
          if (T().ts) {
            EXPECT_EQ(line["track"].kind, Json::Kind::kNumber);
            EXPECT_EQ(line["sector"].kind, Json::Kind::kNumber);
            EXPECT_EQ(line["pcmHeaderCut"].kind, Json::Kind::kBool);
          } else {
            EXPECT_EQ(line["user"].kind, Json::Kind::kNumber);
            EXPECT_EQ(line["blocks"].kind, Json::Kind::kArray);
            EXPECT_EQ(line["unreadBlocks"].kind, Json::Kind::kArray);
            EXPECT_EQ(line["damaged"].boolean, !line["unreadBlocks"].items.empty());
          }
          if (line["path"].kind == Json::Kind::kNull) continue;
          written.push_back(file);
          const std::string path = line["path"].text;
          if (noFolders) {
            EXPECT_EQ(path, file.name);
          } else {
            char folder[8];
            snprintf(folder, sizeof folder, "%03d/", static_cast<int>(line["disk"].number));
            EXPECT_EQ(path, folder + file.name);
          }
          if (listOnly || !namesAsListed) continue;
          // A later file of the same name (-d) replaces it; not in these images.
          const auto inTree = tree.find(fs::u8path(base + path).u8string());
          if (inTree == tree.end()) {
            ADD_FAILURE() << "not written: " << base + path;
          } else {
            EXPECT_EQ(static_cast<int64_t>(inTree->second.size()), file.size) << path;
          }
        }
        EXPECT_EQ(disk >= 0, true);
        // d88ts lists only the files it writes; d88cpm every file.
        EXPECT_EQ(T().ts ? written : all, TextListed(listed.out, T().ts));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, JsonListingTest, testing::Values(Ts(), Cpm()),
                         [](const testing::TestParamInfo<Tool>& info) { return info.param.name; });

// The exact lines for small images, the same with and without -u: names
// decoded, '"' and '\' escaped for JSON, a control byte as the %XX of the
// file's name, nothing written as a null path; the sectors read for each
// disk's directory and each file, a missing one as 0 bytes given.
// The listings' hand-made numbers read as printf's "%*lld" would write them,
// on both sides of the 32-bit fast path and at the ends of the range.
TEST(ListingNumbers, AsPrintfWritesThem) {
  const long long values[] = {0,
                              7,
                              10,
                              -1,
                              -10,
                              2147483647LL,
                              4294967295LL,
                              4294967296LL,
                              -4294967296LL,
                              99999999999LL,
                              LLONG_MAX,
                              LLONG_MIN};
  for (const long long value : values) {
    for (const int width : {0, 1, 5, 12, 25}) {
      char expected[64];
      std::snprintf(expected, sizeof expected, "%*lld", width, value);
      std::string got = "x";
      d88::AppendDecimal(&got, value, static_cast<size_t>(width));
      EXPECT_EQ(got, std::string("x") + expected) << value << " in " << width;
    }
  }
}

// A message's line of the JSON listing: its text as standard error has it,
// in UTF-8, with its line end.
std::string Message(int disk, const std::string& code, const std::string& text) {
  return "{\"type\":\"message\",\"disk\":" + std::to_string(disk) + ",\"code\":\"" + code +
         "\",\"text\":\"" + text + "\\u000a\"}\n";
}

TEST(JsonListingBytes, ExactLines) {
  TsDiskBuilder ts;
  ts.SetName("\x83Q\x81[\x83\x80");
  ts.PutData(2, 1, Pattern(100, 3)).AddEntry("\x83\\\"\\\x01", "BIN", 2, 1, 1, 100);
  ts.AddFile("PCMA", "DAT", 3, 1, Pattern(700, 2)).AddEntry("GONE", "", 30, 1, 1, 100);
  ts.AddEndMark();
  CpmDiskBuilder cpm;
  cpm.SetName("A\"B");
  cpm.AddFile(5, "X", "COM", Pattern(2100, 1));
  DiskBuilder cpmDisk = cpm.ToDisk();
  // Block 3, the file's second, is records 9 to 16 of track index 5.
  const Bytes damagedCpm = WithoutSectors(cpmDisk, 5, 9, 9);
  // A d88ts disk whose directory does not read in full, then one with a
  // file over a missing sector: the first disk's reads are not the second's
  // directory, and the run read again onto zeros gives each place once.
  TsDiskBuilder unread;
  unread.AddFile("NOT", "", 2, 1, Pattern(10, 1)).AddEndMark();
  TsDiskBuilder gap;
  gap.AddFile("PART", "BIN", 2, 1, Pattern(3000, 9)).AddEndMark();
  const Bytes tsGap =
      Concat({WithoutSectors(unread.ToDisk(), 1, 2, 2), WithoutSectors(gap.ToDisk(), 2, 2, 2)});
  // A d88cpm disk of another media type than 2D: its format is looked for,
  // and the default found; the directories detection tried are not its.
  CpmDiskBuilder looked;
  looked.AddFile(0, "Y", "", Pattern(200, 2));
  DiskBuilder lookedDisk = looked.ToDisk();
  lookedDisk.SetMediaType(0x10);
  const std::string tsDirectory = "\"directory\":[[1,1,1024,1024],[1,2,1024,1024]]";
  std::string cpmDirectory = "\"directory\":[";
  for (int r = 1; r <= 16; ++r) {
    cpmDirectory += (r > 1 ? ",[4," : "[4,") + std::to_string(r) + ",256,256]";
  }
  cpmDirectory += "]";
  struct Case {
    const char* name;
    std::string tool;
    Bytes image;
    std::string out;
    int exitCode;
  };
  // Windows reserves '"' and '\' in names: they become '_' there.
  const std::string created = OnWindowsElse<std::string>("ソ__%01.BIN", "ソ\\\"\\\\%01.BIN");
  const std::vector<Case> cases = {
      {"d88ts", D88tsPath(), ts.Build(),
       "{\"type\":\"disk\",\"schema\":2,\"tool\":\"d88ts\",\"index\":0,\"name\":\"ゲーム\","
       "\"nameBytes\":\"8351815b8380\",\"folder\":\"000\",\"reader\":\"d88ts\",\"directoryRead\":\"whole\"," +
           tsDirectory +
           "}\n"
           "{\"type\":\"file\",\"disk\":0,\"name\":\"" +
           created +
           "\",\"nameBytes\":"
           "\"835c225c012e42494e\",\"path\":\"000/" +
           created +
           "\",\"size\":100,\"damaged\":false,"
           "\"track\":2,\"sector\":1,\"pcmHeaderCut\":false,\"sectors\":[[2,1,100,100]]}\n"
           "{\"type\":\"file\",\"disk\":0,\"name\":\"PCMA.DAT\",\"nameBytes\":\"50434d412e444154\","
           "\"path\":\"000/PCMA.DAT\",\"size\":696,\"damaged\":false,\"track\":3,\"sector\":1,"
           "\"pcmHeaderCut\":true,\"sectors\":[[3,1,700,700]]}\n"
           "{\"type\":\"file\",\"disk\":0,\"name\":\"GONE\",\"nameBytes\":\"474f4e45\",\"path\":null,"
           "\"size\":100,\"damaged\":true,\"track\":30,\"sector\":1,\"pcmHeaderCut\":false,"
           "\"sectors\":[[30,1,100,0]]}\n" +
           Message(0, "fileRead", "ファイル GONE の読み込みに失敗しました."),
       0},
      {"d88cpm", D88cpmPath(), damagedCpm,
       "{\"type\":\"disk\",\"schema\":2,\"tool\":\"d88cpm\",\"index\":0,\"name\":\"A\\\"B\","
       "\"nameBytes\":\"412242\",\"folder\":\"000\",\"reader\":\"d88cpm\",\"directoryRead\":\"whole\"," +
           cpmDirectory +
           "}\n"
           "{\"type\":\"file\",\"disk\":0,\"name\":\"X.COM\",\"nameBytes\":\"582e434f4d\","
           "\"path\":\"000/X.COM\",\"size\":2304,\"damaged\":true,\"user\":5,\"blocks\":[2,3],"
           "\"unreadBlocks\":[3],\"sectors\":[[5,1,256,256],[5,2,256,256],[5,3,256,256],[5,4,256,256],"
           "[5,5,256,256],[5,6,256,256],[5,7,256,256],[5,8,256,256],[5,9,256,0]]}\n" +
           Message(0, "fileRead", "ファイル X.COM の読み込みに失敗しました."),
       0},
      // The first disk's directory does not read whole: its message, then
      // its line, without a folder.
      {"d88ts, a gap", D88tsPath(), tsGap,
       Message(0, "directoryRead", "ディスク 1 枚目のディレクトリの読み込みに失敗しました.") +
           "{\"type\":\"disk\",\"schema\":2,\"tool\":\"d88ts\",\"index\":0,\"name\":\"\","
           "\"nameBytes\":\"\",\"folder\":null,\"reader\":\"d88ts\",\"directoryRead\":\"part\","
           "\"directory\":[[1,1,1024,1024],[1,2,1024,0]]}\n"
           "{\"type\":\"disk\",\"schema\":2,\"tool\":\"d88ts\",\"index\":1,\"name\":\"\","
           "\"nameBytes\":\"\",\"folder\":\"001\",\"reader\":\"d88ts\",\"directoryRead\":\"whole\"," +
           tsDirectory +
           "}\n"
           "{\"type\":\"file\",\"disk\":1,\"name\":\"PART.BIN\",\"nameBytes\":\"504152542e42494e\","
           "\"path\":\"001/PART.BIN\",\"size\":3000,\"damaged\":true,\"track\":2,\"sector\":1,"
           "\"pcmHeaderCut\":false,\"sectors\":[[2,1,1024,1024],[2,2,1024,0],[2,3,952,952]]}\n" +
           Message(1, "fileRead", "ファイル PART.BIN の読み込みに失敗しました."),
       0},
      {"d88cpm, format looked for", D88cpmPath(), lookedDisk.Build(),
       "{\"type\":\"disk\",\"schema\":2,\"tool\":\"d88cpm\",\"index\":0,\"name\":\"\","
       "\"nameBytes\":\"\",\"folder\":\"000\",\"reader\":\"d88cpm\",\"directoryRead\":\"whole\"," +
           cpmDirectory +
           "}\n"
           "{\"type\":\"file\",\"disk\":0,\"name\":\"Y\",\"nameBytes\":\"59\",\"path\":\"000/Y\","
           "\"size\":256,\"damaged\":false,\"user\":0,\"blocks\":[2],\"unreadBlocks\":[],"
           "\"sectors\":[[5,1,256,256]]}\n",
       0},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& extra : {std::vector<std::string>{"-j"}, {"-u", "-j"}}) {
      SCOPED_TRACE(std::string(c.name) + (extra.size() == 2 ? " -u" : ""));
      TempFolder temp;
      WriteBytes(temp.path() / "disk.d88", c.image);
      std::vector<std::string> args{"disk.d88", "-l"};
      args.insert(args.end(), extra.begin(), extra.end());
      const RunResult run = RunTool(c.tool, args, temp.path());
      EXPECT_EQ(run.out, c.out);
      EXPECT_EQ(run.exitCode, c.exitCode);
      JsonLines(run.out);
    }
  }
}

// A name no file can be created under has no path in the listing for
// programs, with -l as in the run that extracts: -l prints what the run
// would print. (The text listing of -l still shows the name.) Windows makes
// such a name creatable: "." is written as "_".
TEST(JsonListingBytes, NoPathForANameNoFileCanHave) {
  TsDiskBuilder ts;
  ts.AddFile("A", "B", 2, 1, Pattern(10, 1)).AddFile(".", "", 2, 2, Pattern(12, 2)).AddEndMark();
  const std::string dotName = OnWindowsElse<std::string>("_", ".");
  const std::string dotPath = OnWindowsElse<std::string>("\"000/_\"", "null");
  const std::string out =
      "{\"type\":\"disk\",\"schema\":2,\"tool\":\"d88ts\",\"index\":0,\"name\":\"\","
      "\"nameBytes\":\"\",\"folder\":\"000\",\"reader\":\"d88ts\",\"directoryRead\":\"whole\",\"directory\":[[1,1,1024,1024],[1,2,1024,1024]]}\n"
      "{\"type\":\"file\",\"disk\":0,\"name\":\"A.B\",\"nameBytes\":\"412e42\","
      "\"path\":\"000/A.B\",\"size\":10,\"damaged\":false,\"track\":2,\"sector\":1,"
      "\"pcmHeaderCut\":false,\"sectors\":[[2,1,10,10]]}\n"
      "{\"type\":\"file\",\"disk\":0,\"name\":\"" +
      dotName + "\",\"nameBytes\":\"2e\",\"path\":" + dotPath +
      ",\"size\":12,\"damaged\":false,"
      "\"track\":2,\"sector\":2,\"pcmHeaderCut\":false,\"sectors\":[[2,2,12,12]]}\n";
  Files written{{"000/", {}}, {"000/A.B", Pattern(10, 1)}};
  if (d88::host::kUnicodeNames) written["000/_"] = Pattern(12, 2);
  struct Case {
    std::vector<std::string> options;
    std::string err;
    int exitCode;
    Files files;
    std::string messages;  // the lines of its messages after the listing
  };
  const std::string writeFailed = OnWindowsElse<std::string>(
      "", Message(0, "fileWrite", "ファイル . の書き込みに失敗しました."));
  const std::vector<Case> cases = {
      {{"-l", "-j"}, "", 0, {}, ""},
      {{"-l", "-j", "-u"}, "", 0, {}, ""},
      {{"-j"},
       OnWindowsElse<std::string>("", WriteFailed(".")),
       OnWindowsElse(0, 2),
       written,
       writeFailed},
      {{"-j", "-u"},
       OnWindowsElse<std::string>("", utf8::WriteFailed(".")),
       OnWindowsElse(0, 2),
       written,
       writeFailed},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& option : c.options) label += " " + option;
    SCOPED_TRACE(label);
    TempFolder temp;
    WriteBytes(temp.path() / "disk.d88", ts.Build());
    fs::create_directories(temp.path() / "start");
    std::vector<std::string> args{"../disk.d88"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = RunTool(D88tsPath(), args, temp.path() / "start");
    EXPECT_EQ(run.out, out + c.messages);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(Tree(temp.path() / "start"), c.files);
  }
}

// A format named with -f is the command line's bytes, in whatever text the
// terminal has: -j gives a byte that is no part of a UTF-8 character as
// %XX, so that the line stays JSON; the text listing keeps the bytes.
TEST(JsonListingBytes, FormatNameThatIsNotUtf8) {
  if (d88::host::kUnicodeNames) {
    GTEST_SKIP() << "a Windows command line is UTF-16: it holds no byte that is not UTF-8";
  }
  const std::string name = "fmt\xE9\xE3\x81\x82\xED\xA0\x80";
  TempFolder temp;
  CpmDiskBuilder cpm;
  cpm.AddFile(0, "A", "", Pattern(10, 1));
  WriteBytes(temp.path() / "disk.d88", cpm.Build());
  const std::string diskdefs = "diskdef " + name +
                               "\n  seclen 256\n  tracks 160\n  sectrk 16\n  blocksize 2048\n"
                               "  maxdir 128\n  skew 0\n  boottrk 4\n  os 2.2\nend\n";
  WriteBytes(temp.path() / "diskdefs", Bytes(diskdefs.begin(), diskdefs.end()));
  const RunResult run = RunTool(D88cpmPath(), {"disk.d88", "-l", "-j", "-f", name}, temp.path());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  const std::vector<Json> lines = JsonLines(run.out);
  ASSERT_EQ(lines.size(), 2u) << run.out;
  // Valid UTF-8 is kept; a lone byte and an encoded surrogate are escaped.
  EXPECT_EQ(lines[0]["diskdef"]["name"].text, "fmt%E9\xE3\x81\x82%ED%A0%80");
  const RunResult text = RunTool(D88cpmPath(), {"disk.d88", "-l", "-f", name}, temp.path());
  const std::string block = "# disk 1, folder 000, -f\ndiskdef " + name + "\n";
  EXPECT_EQ(text.out.substr(0, block.size()), block);
}

// Usage and the messages of a run that ends early are as without -j: the
// usage ends with the -j line, nothing goes to standard output.
TEST(JsonListingBytes, EarlyEndsAsWithoutIt) {
  TempFolder temp;
  WriteBytes(temp.path() / "empty.d88", Bytes(100, 0));
  for (const auto& [tool, usage] :
       {std::pair<std::string, std::string>{D88tsPath(), TsUsage(ShownName(D88tsPath()))},
        {D88cpmPath(), CpmUsage(ShownName(D88cpmPath()))}}) {
    SCOPED_TRACE(tool);
    const RunResult help = RunTool(tool, {"--help", "-j"}, temp.path());
    EXPECT_EQ(help.out, usage);
    EXPECT_EQ(help.exitCode, 0);
    const std::string lastLine = kUsageJsonLinesLine;
    EXPECT_EQ(usage.substr(usage.size() - lastLine.size()), lastLine);
    // The message, also as a line of its own, of no disk.
    const RunResult missing = RunTool(tool, {"missing.d88", "-j"}, temp.path());
    EXPECT_EQ(missing.out,
              "{\"type\":\"message\",\"disk\":null,\"code\":\"open\","
              "\"text\":\"ファイルをオープンできません\\u000a\"}\n");
    EXPECT_EQ(missing.err, kOpenFailed);
    EXPECT_EQ(missing.exitCode, 1);
    const RunResult empty = RunTool(tool, {"empty.d88", "-j"}, temp.path());
    EXPECT_EQ(empty.out,
              "{\"type\":\"message\",\"disk\":null,\"code\":\"noDisk\","
              "\"text\":\"ディスクが見つかりません.\\u000a\"}\n");
    EXPECT_EQ(empty.err, kNoDisk);
    EXPECT_EQ(empty.exitCode, 1);
  }
}

}  // namespace
}  // namespace d88test
