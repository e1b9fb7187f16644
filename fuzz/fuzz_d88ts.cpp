// A whole d88ts run on the input as an image. The first byte picks the
// options, the rest is the image.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ts_reader.h"
#include "scratch_folder.h"
#include "tool_run.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  d88fuzz::PrepareScratchFolder(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t pick = data[0];
  std::vector<std::string> options;
  if (pick & 0x01) options.push_back("-d");
  if (pick & 0x02) options.push_back("-s");
  if (pick & 0x04) options.push_back("-h");
  // Options come in any order and number, and other words are ignored;
  // the JSON listing (-j) goes with the word d88ts ignores.
  if (pick & 0x08) {
    options.insert(options.begin(), "-x");
    options.push_back("-j");
  }
  if (pick & 0x10) options.insert(options.end(), options.begin(), options.end());
  if (pick & 0x20) options.assign(options.rbegin(), options.rend());
  // UTF-8 names (escapes, decoding) and list only.
  if (pick & 0x40) options.push_back("-u");
  if (pick & 0x80) options.push_back("-l");

  d88fuzz::EnterScratchFolder(data + 1, size - 1);
  d88fuzz::Argv args("d88ts", options);
  // A fresh reader and run for each input, as the tool has them.
  d88::TsReader reader;
  const int status = d88::RunTool(args.argc(), args.argv(), reader);
  d88fuzz::CheckAndLeave(status, data + 1, size - 1);
  return 0;
}
