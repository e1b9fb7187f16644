// A whole d88x run on the input as an image: every reader bids for every
// disk, the highest reads it. The first byte picks the options, the rest is
// the image.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "reader_registry.h"
#include "scratch_folder.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  d88fuzz::PrepareScratchFolder(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t pick = data[0];
  std::vector<std::string> options;
  if (pick & 0x01) options.push_back("-d");
  // Each reader's own options: d88ts's -s and -h, d88cpm's -x.
  if (pick & 0x02) options.push_back("-s");
  if (pick & 0x04) options.push_back("-h");
  if (pick & 0x08) options.push_back("-x");
  if (pick & 0x10) options.push_back("-j");
  if (pick & 0x20) options.assign(options.rbegin(), options.rend());
  if (pick & 0x40) options.push_back("-u");
  if (pick & 0x80) options.push_back("-l");

  d88fuzz::EnterScratchFolder(data + 1, size - 1);
  d88fuzz::Argv args("d88x", options);
  // Fresh readers and a fresh run for each input, as the tool has them.
  const int status = d88::RunWithEveryReader(args.argc(), args.argv(), "d88x");
  d88fuzz::CheckAndLeave(status, data + 1, size - 1);
  return 0;
}
