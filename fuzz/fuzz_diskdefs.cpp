// A whole d88cpm run with -f fuzz, the input as ./diskdefs: the diskdefs
// parser, the checks of a format's values, and a run that reads a small
// CP/M disk in whatever format the input makes of it (sector size, skew,
// tracks spanning sides, offset, reserved tracks, block size).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cpm_reader.h"
#include "scratch_folder.h"
#include "tool_run.h"

namespace {

// A disk of 12 tracks of 16 sectors of 256 bytes (C = track / 2, H =
// track % 2, R 1 to 16) whose directory, on track index 4 as d88cpm's own
// format has it, lists a file of a continuing and a last entry; every other
// byte counts up, so that any format finds something in its places.
std::vector<uint8_t> Image() {
  constexpr int kTracks = 12;
  constexpr int kSectors = 16;
  constexpr int kSectorSize = 256;
  constexpr int kHeader = 688;
  std::vector<uint8_t> image(kHeader, 0);
  auto put32 = [&image](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      image[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  for (int t = 0; t < kTracks; ++t) {
    put32(0x20 + 4 * static_cast<size_t>(t), static_cast<uint32_t>(image.size()));
    for (int s = 0; s < kSectors; ++s) {
      const uint8_t header[16] = {static_cast<uint8_t>(t / 2),
                                  static_cast<uint8_t>(t % 2),
                                  static_cast<uint8_t>(s + 1),
                                  1,
                                  kSectors,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  1};
      image.insert(image.end(), header, header + 16);
      for (int i = 0; i < kSectorSize; ++i) {
        uint8_t byte = static_cast<uint8_t>(t * 31 + s * 7 + i);
        if (t == 4) byte = 0xE5;
        image.push_back(byte);
      }
    }
  }
  // The directory's first two entries, at track index 4, R 1.
  const size_t directory = kHeader + 4 * kSectors * (16 + kSectorSize) + 16;
  const char name[] = "FILE    BIN";
  for (int e = 0; e < 2; ++e) {
    uint8_t* entry = &image[directory + 32 * static_cast<size_t>(e)];
    entry[0] = 0;
    for (int i = 0; i < 11; ++i) entry[1 + i] = static_cast<uint8_t>(name[i]);
    entry[12] = static_cast<uint8_t>(e == 0 ? 0 : 3);
    entry[13] = 0;
    entry[14] = 0;
    entry[15] = static_cast<uint8_t>(e == 0 ? 0x80 : 0x10);
    for (int i = 0; i < 16; ++i) entry[16 + i] = static_cast<uint8_t>(e == 0 ? 2 + i : 0);
    entry[16] = static_cast<uint8_t>(e == 0 ? 2 : 9);
  }
  put32(0x1C, static_cast<uint32_t>(image.size()));
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  d88fuzz::PrepareScratchFolder(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> image = Image();
  d88fuzz::EnterScratchFolder(image.data(), image.size());
  FILE* defs = fopen("diskdefs", "wb");
  if (defs == nullptr) abort();
  if (size != 0 && fwrite(data, 1, size, defs) != size) abort();
  if (fclose(defs) != 0) abort();
  d88fuzz::Argv args("d88cpm", {"-l", "-j", "-f", "fuzz"});
  d88::CpmReader reader;
  const int status = d88::RunTool(args.argc(), args.argv(), reader);
  // 1: no diskdef fuzz in the input, or not one d88cpm can read.
  d88fuzz::CheckAndLeave(status == 1 ? 0 : status, image.data(), image.size());
  return 0;
}
