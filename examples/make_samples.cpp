// Writes the sample images in examples/ with the project's image builder:
//   make_samples OUTPUT_FOLDER
// sample-ts.d88: two track-sector disks; sample-cpm.d88: two CP/M-style disks;
// sample-fat.d88: two FAT disks.
#include <cstdio>
#include <string>

#include "d88_builder.h"
#include "fat_builder.h"

using d88test::Bytes;

namespace {

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes TsSample() {
  d88test::TsDiskBuilder system;
  system.SetName("SYSTEM DISK");
  system.AddFile("README", "TXT", 2, 1, Text("A sample disk of the track-sector kind.\r\n"));
  // 3000 bytes from record 4: the run crosses into track index 3.
  system.AddFile("GAME", "BIN", 2, 4, d88test::Pattern(3000, 1));
  // A PCM file: its 4-byte ADPCM header is cut off unless -h is given.
  Bytes pcm = Text("ADPC");
  const Bytes samples = d88test::Pattern(2044, 9);
  pcm.insert(pcm.end(), samples.begin(), samples.end());
  system.AddFile("PCMVOICE", "DAT", 4, 1, pcm);
  system.AddEndMark();

  d88test::TsDiskBuilder data;
  data.SetName("DATA DISK");
  data.AddFile("SCORES", "DAT", 2, 1, Text("1 ALICE 9000\r\n2 BOB 8500\r\n"));
  data.AddFile("MAP", "", 2, 2, d88test::Pattern(5120, 3));
  data.AddEndMark();
  return d88test::Concat({system.Build(), data.Build()});
}

Bytes CpmSample() {
  d88test::CpmDiskBuilder first;
  first.SetName("CPM DISK 1");
  first.AddFile(0, "HELLO", "TXT", Text("Hello from a CP/M-style disk.\r\n\x1A"));
  first.AddFile(0, "PROG", "COM", d88test::Pattern(5000, 5));
  // User 1 is extracted like user 0.
  first.AddFile(1, "SCORES", "DAT", d88test::Pattern(300, 7));

  d88test::CpmDiskBuilder second;
  second.SetName("CPM DISK 2");
  second.AddFile(0, "NOTES", "DOC", Text("Second disk.\r\n\x1A"));
  return d88test::Concat({first.Build(), second.Build()});
}

// Entry dates and times: 1989-06-12 09:30:00 and 1992-02-29 23:58:58.
constexpr uint16_t kDate1989 = (9 << 9) | (6 << 5) | 12;
constexpr uint16_t kTime0930 = (9 << 11) | (30 << 5);
constexpr uint16_t kDate1992 = (12 << 9) | (2 << 5) | 29;
constexpr uint16_t kTime2358 = (23 << 11) | (58 << 5) | 29;

Bytes FatSample() {
  // A PC-98 2HD MS-DOS disk of the kind without a BPB, told by the media
  // byte 0xFE its FAT begins with: a file in the root, one with a
  // half-width katakana name, a folder holding a file. Only the first
  // tracks, which hold all of it, are stored.
  d88test::RawFat pc98({{3, 8, 2, 77}, 2, 192, 1, 0xFE});
  pc98.Boot({0xEB, 0x1C, 0x90, 'I', 'P', 'L', '1'})
      .Entry(0, 0, d88test::DirEntry("README  TXT", 0x20, 2, 45, kDate1989, kTime0930))
      .Chain({2})
      .Put({2}, Text("A sample disk of the MS-DOS kind, PC-98 2HD.\r\n"))
      .Entry(0, 1,
             d88test::DirEntry("\xB9\xDE\xB0\xD1    BAS", 0x20, 3, 1500, kDate1992,
                               kTime2358))  // ｹﾞｰﾑ.BAS
      .Chain({3, 4})
      .Put({3, 4}, d88test::Pattern(1500, 11))
      .Entry(0, 2, d88test::DirEntry("DATA       ", 0x10, 5, 0, kDate1989, kTime0930))
      .Chain({5})
      .Entry(5, 0, d88test::DirEntry(".          ", 0x10, 5, 0, kDate1989, kTime0930))
      .Entry(5, 1, d88test::DirEntry("..         ", 0x10, 0, 0, kDate1989, kTime0930))
      .Entry(5, 2, d88test::DirEntry("SCORES  DAT", 0x20, 6, 26, kDate1992, kTime2358))
      .Chain({6})
      .Put({6}, Text("1 ALICE 9000\r\n2 BOB 8500\r\n"));
  d88test::DiskBuilder first = d88test::ToD88Disk(pc98.Raw(), {3, 8, 2, 2});
  first.SetName("MS-DOS DISK");

  // An MSX 2DD disk with a BPB, as MSX-DOS formats it.
  d88test::RawFat msx({{2, 9, 2, 80}, 3, 112, 2, 0xF9});
  msx.DosBpb()
      .Entry(0, 0, d88test::DirEntry("AUTOEXECBAT", 0x20, 2, 14, kDate1992, kTime2358))
      .Chain({2})
      .Put({2}, Text("BASIC GAME\r\n\x1A"));
  d88test::DiskBuilder second = d88test::ToD88Disk(msx.Raw(), {2, 9, 2, 2});
  second.SetName("MSX-DOS DISK");
  return d88test::Concat({first.Build(), second.Build()});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 1;
  }
  const std::string folder = argv[1];
  if (!d88test::WriteImageFile(folder + "/sample-ts.d88", TsSample()) ||
      !d88test::WriteImageFile(folder + "/sample-cpm.d88", CpmSample()) ||
      !d88test::WriteImageFile(folder + "/sample-fat.d88", FatSample())) {
    fprintf(stderr, "cannot write the sample images\n");
    return 1;
  }
  return 0;
}
