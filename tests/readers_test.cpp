// The readers through the seam the frame sees, in process: the registry,
// the bids, how much of a directory each reads, and what each walk hands its
// sink (name bytes, data, damage, whether there is a file to write, and the
// listing text and JSON members its place formats). The tools' runs over
// the same disks are tested through the built programs.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "case_names.h"
#include "cli_runner.h"
#include "cpm_reader.h"
#include "d88_builder.h"
#include "d88_image.h"
#include "file_system_reader.h"
#include "reader_registry.h"
#include "ts_reader.h"

namespace d88test {
namespace {

// What a sink was handed for one file, with its place's formatting as the
// listings would show a file written under its raw name.
struct Delivered {
  std::string rawName;
  Bytes data;
  int64_t size = 0;
  bool damaged = false;
  bool write = false;
  std::string text;
  std::string json;
};

class RecordingSink : public d88::FileSink {
 public:
  void Deliver(const d88::FoundFile& found) override {
    Delivered d;
    d.rawName = found.rawName;
    if (found.write) d.data.assign(found.data, found.data + found.size);
    d.size = found.size;
    d.damaged = found.damaged;
    d.write = found.write;
    d88::FileRecord record;
    record.rawName = found.rawName;
    record.name = {found.rawName, static_cast<int>(found.rawName.size())};
    record.size = found.size;
    record.damaged = found.damaged;
    record.written = found.write;
    found.place->AppendText(record, &d.text);
    found.place->AppendJson(&d.json);
    files.push_back(d);
  }
  std::vector<Delivered> files;
};

// Disk 0 of image, selected as the frame selects a disk for reader.
class SelectedDisk {
 public:
  SelectedDisk(const Bytes& bytes, const d88::FileSystemReader& reader) {
    const std::string path = (folder_.path() / "disk.d88").u8string();
    EXPECT_TRUE(WriteImageFile(path, bytes));
    EXPECT_TRUE(image_.Open(path.c_str()));
    image_.SelectDisk(0);
    image_.SetSectorRange(reader.FirstSector(), reader.LastSector());
  }
  d88::ReaderDisk& Disk() { return disk_; }

 private:
  TempFolder folder_;
  d88::D88Image image_;
  d88::DiskTrace trace_{image_, nullptr};
  d88::ReaderDisk disk_{image_, trace_};
};

std::vector<Delivered> WalkAll(d88::FileSystemReader& reader, const Bytes& image,
                               d88::DirectoryRead* directory) {
  SelectedDisk selected(image, reader);
  RecordingSink sink;
  *directory = reader.ReadDirectory(selected.Disk());
  if (directory->walkable) reader.Walk(selected.Disk(), sink);
  return sink.files;
}

TEST(ReaderRegistryTest, EveryReaderOnceFoundByItsName) {
  const auto readers = d88::AllReaders();
  ASSERT_EQ(readers.size(), 3u);
  EXPECT_STREQ(readers[0]->Name(), "ts");
  EXPECT_STREQ(readers[0]->ToolName(), "d88ts");
  EXPECT_STREQ(readers[1]->Name(), "cpm");
  EXPECT_STREQ(readers[1]->ToolName(), "d88cpm");
  EXPECT_STREQ(readers[2]->Name(), "fat");
  EXPECT_STREQ(readers[2]->ToolName(), "d88fat");
  for (const auto& reader : readers) {
    const auto found = d88::ReaderNamed(reader->Name());
    ASSERT_NE(found, nullptr) << reader->Name();
    EXPECT_STREQ(found->ToolName(), reader->ToolName());
  }
  // The program's name is no reader's name.
  EXPECT_EQ(d88::ReaderNamed("d88ts"), nullptr);
  EXPECT_EQ(d88::ReaderNamed(""), nullptr);
}

struct BidCase {
  const char* name;
  const char* reader;
  std::function<Bytes()> image;
  int score;
  std::string format;
};
void PrintTo(const BidCase& c, std::ostream* os) { *os << c.name; }

Bytes TsDisk() {
  TsDiskBuilder disk;
  return disk.AddFile("A", "BIN", 2, 1, Pattern(100, 1)).AddEndMark().Build();
}
Bytes CpmDisk() {
  CpmDiskBuilder disk;
  return disk.AddFile(0, "A", "BIN", Pattern(300, 2)).Build();
}
Bytes NoTracks() { return DiskBuilder().Build(); }
Bytes TsEmpty() { return TsDiskBuilder().AddEndMark().Build(); }
// Two entries over one sector: a directory no track-sector disk holds.
Bytes TsSectorTwice() {
  TsDiskBuilder disk;
  disk.AddFile("A", "BIN", 2, 1, Pattern(100, 1));
  return disk.AddEntry("B", "BIN", 2, 1, 1, 100).AddEndMark().Build();
}
Bytes TsRecordOutsideTrack() {
  TsDiskBuilder disk;
  return disk.AddEntry("A", "BIN", 2, 6, 1, 100).AddEndMark().Build();
}
Bytes TsControlByteName() {
  TsDiskBuilder disk;
  return disk.AddEntry("A\x01", "BIN", 2, 1, 1, 100).AddEndMark().Build();
}
Bytes CpmEmpty() { return CpmDiskBuilder().Build(); }
Bytes CpmBlockTwice() {
  CpmDiskBuilder disk;
  return disk.AddEntry(0, "A", "BIN", 16, {2}).AddEntry(0, "B", "BIN", 16, {2}).Build();
}
// Block 1 is the directory's own.
Bytes CpmDirectoryBlock() {
  CpmDiskBuilder disk;
  return disk.AddEntry(0, "A", "BIN", 16, {1}).Build();
}
// 0x80 records (16 KiB) in one 2 KiB block.
Bytes CpmRecordsPastBlocks() {
  CpmDiskBuilder disk;
  return disk.AddEntry(0, "A", "BIN", 0x80, {2}).Build();
}
Bytes CpmUserByteOfNoEntry() {
  CpmDiskBuilder disk;
  return disk.AddEntry(0x40, "A", "BIN", 16, {2}).Build();
}

class BidTest : public testing::TestWithParam<BidCase> {};

TEST_P(BidTest, ScoresTheSelectedDisk) {
  const BidCase& c = GetParam();
  const auto reader = d88::ReaderNamed(c.reader);
  ASSERT_NE(reader, nullptr);
  SelectedDisk selected(c.image(), *reader);
  const d88::ReaderBid bid = reader->Bid(selected.Disk());
  EXPECT_EQ(bid.score, c.score);
  EXPECT_EQ(bid.format, c.format);
}

INSTANTIATE_TEST_SUITE_P(
    Readers, BidTest,
    testing::Values(BidCase{"TsOnItsDisk", "ts", TsDisk, 40, "ts"},
                    BidCase{"TsOnNoTracks", "ts", NoTracks, 0, ""},
                    BidCase{"TsEmpty", "ts", TsEmpty, 30, "ts"},
                    BidCase{"TsSectorTwice", "ts", TsSectorTwice, 20, "ts"},
                    BidCase{"TsRecordOutsideTrack", "ts", TsRecordOutsideTrack, 20, "ts"},
                    BidCase{"TsControlByteName", "ts", TsControlByteName, 20, "ts"},
                    BidCase{"TsOnCpmDisk", "ts", CpmDisk, 0, ""},
                    BidCase{"CpmOnItsDisk", "cpm", CpmDisk, 40, "d88cpm"},
                    BidCase{"CpmOnNoTracks", "cpm", NoTracks, 0, ""},
                    BidCase{"CpmEmpty", "cpm", CpmEmpty, 30, "d88cpm"},
                    BidCase{"CpmBlockTwice", "cpm", CpmBlockTwice, 20, "d88cpm"},
                    BidCase{"CpmDirectoryBlock", "cpm", CpmDirectoryBlock, 20, "d88cpm"},
                    BidCase{"CpmRecordsPastBlocks", "cpm", CpmRecordsPastBlocks, 20, "d88cpm"},
                    BidCase{"CpmUserByteOfNoEntry", "cpm", CpmUserByteOfNoEntry, 20, "d88cpm"}),
    CaseName<BidCase>);

// The reader the frame chooses for a disk among all of them, the one d88x
// and the page use: the highest bid, a tie to the reader registered first.
struct ChoiceCase {
  const char* name;
  std::function<Bytes()> image;
  const char* chosen;  // the reader's name; null: none bids
  int score;
};
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class ChooseReaderTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseReaderTest, HighestBidderReadsTheDisk) {
  const ChoiceCase& c = GetParam();
  const auto readers = d88::AllReaders();
  std::vector<d88::FileSystemReader*> choices;
  for (const auto& reader : readers) choices.push_back(reader.get());
  SelectedDisk selected(c.image(), *choices.front());
  const d88::ReaderChoice choice = d88::ChooseReader(selected.Disk(), choices);
  if (c.chosen == nullptr) {
    EXPECT_EQ(choice.reader, nullptr);
  } else {
    ASSERT_NE(choice.reader, nullptr);
    EXPECT_STREQ(choice.reader->Name(), c.chosen);
  }
  EXPECT_EQ(choice.bid.score, c.score);
}

INSTANTIATE_TEST_SUITE_P(Readers, ChooseReaderTest,
                         testing::Values(ChoiceCase{"TsDisk", TsDisk, "ts", 40},
                                         ChoiceCase{"CpmDisk", CpmDisk, "cpm", 40},
                                         ChoiceCase{"EmptyCpmDisk", CpmEmpty, "cpm", 30},
                                         ChoiceCase{"InconsistentTsDisk", TsSectorTwice, "ts", 20},
                                         ChoiceCase{"NoTracks", NoTracks, nullptr, 0}),
                         CaseName<ChoiceCase>);

// ---- How much of a directory each reads ----

struct DirectoryCase {
  const char* name;
  const char* reader;
  std::function<Bytes()> image;
  d88::DirectoryExtent extent;
  bool walkable;
};
void PrintTo(const DirectoryCase& c, std::ostream* os) { *os << c.name; }

// A disk whose track's sector R 2 gives 64 of its bytes.
Bytes WithShortSector(DiskBuilder disk, int track) {
  ShortenSector(disk, track, 2, 64);
  return disk.Build();
}
Bytes TsShortDirectory() {
  TsDiskBuilder disk;
  return WithShortSector(disk.AddFile("A", "BIN", 2, 1, Pattern(100, 1)).AddEndMark().ToDisk(), 1);
}
Bytes TsNoDirectory() {
  TsDiskBuilder disk;
  disk.AddFile("A", "BIN", 2, 1, Pattern(100, 1)).AddEndMark();
  return disk.ToDisk().RemoveTrack(1).Build();
}
Bytes CpmShortDirectory() {
  CpmDiskBuilder disk;
  return WithShortSector(disk.AddFile(0, "A", "BIN", Pattern(300, 2)).ToDisk(), 4);
}

class DirectoryTest : public testing::TestWithParam<DirectoryCase> {};

TEST_P(DirectoryTest, ExtentAndWhetherItIsWalked) {
  const DirectoryCase& c = GetParam();
  const auto reader = d88::ReaderNamed(c.reader);
  ASSERT_NE(reader, nullptr);
  SelectedDisk selected(c.image(), *reader);
  const d88::DirectoryRead read = reader->ReadDirectory(selected.Disk());
  EXPECT_EQ(read.extent, c.extent);
  EXPECT_EQ(read.walkable, c.walkable);
}

// d88ts walks only a whole directory; d88cpm any entry that came whole.
INSTANTIATE_TEST_SUITE_P(
    Readers, DirectoryTest,
    testing::Values(
        DirectoryCase{"TsWhole", "ts", TsDisk, d88::DirectoryExtent::kWhole, true},
        DirectoryCase{"TsShortSector", "ts", TsShortDirectory, d88::DirectoryExtent::kPart, false},
        DirectoryCase{"TsNoTrack", "ts", TsNoDirectory, d88::DirectoryExtent::kNone, false},
        DirectoryCase{"CpmWhole", "cpm", CpmDisk, d88::DirectoryExtent::kWhole, true},
        DirectoryCase{"CpmShortSector", "cpm", CpmShortDirectory, d88::DirectoryExtent::kPart,
                      true},
        DirectoryCase{"CpmNoTracks", "cpm", NoTracks, d88::DirectoryExtent::kNone, false}),
    CaseName<DirectoryCase>);

// ---- What the walks hand the sink ----

TEST(TsReaderTest, HandsEachEntryWithItsPlace) {
  TsDiskBuilder disk;
  const Bytes a = Pattern(100, 1);
  const Bytes pcm = Pattern(2048, 2);
  disk.AddFile("A", "BIN", 2, 1, a).AddFile("PCM", "DAT", 3, 1, pcm);
  // No byte asked for, and sectors that are not there.
  disk.AddEntry("EMPTY", "", 4, 1, 0, 0xFFFF).AddEntry("LOST", "BIN", 159, 1, 1, 0xFFFF);
  d88::TsReader reader;
  d88::DirectoryRead directory;
  const std::vector<Delivered> files = WalkAll(reader, disk.AddEndMark().Build(), &directory);
  ASSERT_EQ(files.size(), 4u);

  EXPECT_EQ(files[0].rawName, "A.BIN");
  EXPECT_TRUE(files[0].write);
  EXPECT_FALSE(files[0].damaged);
  EXPECT_EQ(files[0].data, a);
  EXPECT_EQ(files[0].text, "A.BIN         TRK:02 SEC:01 SIZE:    64\n");
  EXPECT_EQ(files[0].json, ",\"track\":2,\"sector\":1,\"pcmHeaderCut\":false");

  // The PCM header is cut off the data the sink gets.
  EXPECT_EQ(files[1].data, Bytes(pcm.begin() + 4, pcm.end()));
  EXPECT_EQ(files[1].text, "PCM.DAT       TRK:03 SEC:01 SIZE:   7fc [PCM HEADER CUT]\n");
  EXPECT_EQ(files[1].json, ",\"track\":3,\"sector\":1,\"pcmHeaderCut\":true");

  // Neither is a file to write, and neither has a text line.
  EXPECT_EQ(files[2].rawName, "EMPTY");
  EXPECT_FALSE(files[2].write);
  EXPECT_FALSE(files[2].damaged);
  EXPECT_EQ(files[2].size, 0);
  EXPECT_EQ(files[2].text, "");
  EXPECT_FALSE(files[3].write);
  EXPECT_TRUE(files[3].damaged);
  EXPECT_EQ(files[3].size, 1024);
  EXPECT_EQ(files[3].text, "");
  EXPECT_EQ(files[3].json, ",\"track\":159,\"sector\":1,\"pcmHeaderCut\":false");
}

TEST(TsReaderTest, OptionsReachTheWalk) {
  TsDiskBuilder disk;
  disk.PutData(2, 1, Pattern(2048, 3)).AddEntry("PCM", "DAT", 2, 1, 2, 0x100);
  const Bytes image = disk.AddEndMark().Build();
  d88::TsReader reader;
  d88::CommandLine line;
  line.others = {"-s", "-h"};
  const d88::TextEncoding encoding(false);
  d88::Console console(encoding);
  ASSERT_TRUE(reader.TakeOptions(line, console));
  d88::DirectoryRead directory;
  const std::vector<Delivered> files = WalkAll(reader, image, &directory);
  ASSERT_EQ(files.size(), 1u);
  // -s: whole sectors; -h: the header kept.
  EXPECT_EQ(files[0].data, Pattern(2048, 3));
  EXPECT_EQ(files[0].json, ",\"track\":2,\"sector\":1,\"pcmHeaderCut\":false");
}

TEST(CpmReaderTest, HandsEachFileWithItsPlace) {
  CpmDiskBuilder disk;
  const Bytes a = Pattern(300, 2);
  disk.AddFile(3, "A", "BIN", a);
  // Block 250 lies past the disk's tracks.
  disk.AddEntry(0, "LOST", "BIN", 8, {250});
  d88::CpmReader reader;
  d88::DirectoryRead directory;
  const std::vector<Delivered> files = WalkAll(reader, disk.Build(), &directory);
  ASSERT_EQ(files.size(), 2u);

  // The default format counts whole 256-byte sectors.
  EXPECT_EQ(files[0].rawName, "A.BIN");
  EXPECT_TRUE(files[0].write);
  EXPECT_FALSE(files[0].damaged);
  ASSERT_EQ(files[0].data.size(), 512u);
  EXPECT_EQ(Bytes(files[0].data.begin(), files[0].data.begin() + 300), a);
  EXPECT_EQ(files[0].text, "A.BIN          512\n");
  EXPECT_EQ(files[0].json, ",\"user\":3,\"blocks\":[2],\"unreadBlocks\":[]");

  // Written all the same, as zeros, and marked.
  EXPECT_EQ(files[1].rawName, "LOST.BIN");
  EXPECT_TRUE(files[1].write);
  EXPECT_TRUE(files[1].damaged);
  EXPECT_EQ(files[1].data, Bytes(1024, 0));
  EXPECT_EQ(files[1].text, "LOST.BIN    !  1024\n");
  EXPECT_EQ(files[1].json, ",\"user\":0,\"blocks\":[250],\"unreadBlocks\":[250]");
}

// ---- The frame's helpers for readers ----

struct EntryNameCase {
  const char* name;
  std::string nameField;
  std::string extensionField;
  uint8_t keep;
  std::string expected;
};
void PrintTo(const EntryNameCase& c, std::ostream* os) { *os << c.name; }

class EntryNameTest : public testing::TestWithParam<EntryNameCase> {};

TEST_P(EntryNameTest, FromTheEntrysFields) {
  const EntryNameCase& c = GetParam();
  const auto* name = reinterpret_cast<const uint8_t*>(c.nameField.data());
  const auto* extension = reinterpret_cast<const uint8_t*>(c.extensionField.data());
  EXPECT_EQ(d88::EntryName(name, 8, extension, 3, c.keep), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Frame, EntryNameTest,
    testing::Values(EntryNameCase{"NameAndExtension", "GAME    ", "BIN", 0xFF, "GAME.BIN"},
                    EntryNameCase{"NoExtension", "README  ", "   ", 0xFF, "README"},
                    EntryNameCase{"FullFields", "ABCDEFGH", "XYZ", 0xFF, "ABCDEFGH.XYZ"},
                    // The first space ends each part, whatever follows it.
                    EntryNameCase{"SpaceInside", "A B     ", "C D", 0xFF, "A.C"},
                    EntryNameCase{"ExtensionBeginningWithASpace", "A       ", " XY", 0xFF, "A"},
                    EntryNameCase{"ZeroByteEndsTheName", std::string("AB\0D    ", 8), "BIN", 0xFF,
                                  "AB"},
                    // CP/M's attribute bits are dropped; a flagged space still gives
                    // the dot.
                    EntryNameCase{"AttributeBits", "\xC1\xC2      ", "\xC3OM", 0x7F, "AB.COM"},
                    EntryNameCase{"FlaggedSpaceExtension", "A       ", "\xA0  ", 0x7F, "A."},
                    EntryNameCase{"FlaggedBytesKept", "\xB1      ", "\xA0  ", 0xFF, "\xB1.\xA0"}),
    CaseName<EntryNameCase>);

TEST(ReadOverZerosOnGapTest, ReadsAgainOntoZerosOnlyAfterAGap) {
  // A first read that leaves its gap's bytes as they were, then a second one
  // that again delivers only the first byte.
  uint8_t buffer[4] = {9, 9, 9, 9};
  int reads = 0;
  d88::RunRead run = d88::ReadOverZerosOnGap(buffer, sizeof buffer, [&] {
    ++reads;
    buffer[0] = 1;
    d88::RunRead got;
    got.delivered = 1;
    return got;
  });
  EXPECT_EQ(reads, 2);
  EXPECT_FALSE(run.complete);
  EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{1, 0, 0, 0}));

  // A complete read is read once, over what was there.
  uint8_t whole[2] = {9, 9};
  reads = 0;
  run = d88::ReadOverZerosOnGap(whole, sizeof whole, [&] {
    ++reads;
    whole[0] = 5;
    d88::RunRead got;
    got.delivered = 1;
    got.complete = true;
    return got;
  });
  EXPECT_EQ(reads, 1);
  EXPECT_TRUE(run.complete);
  EXPECT_EQ(Bytes(whole, whole + 2), (Bytes{5, 9}));
}

}  // namespace
}  // namespace d88test
