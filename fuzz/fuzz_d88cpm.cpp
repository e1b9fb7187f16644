// A whole d88cpm run on the input as an image. The first byte picks the
// options, the rest is the image.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cpm_reader.h"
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
  // Other words are ignored, and -d may be given twice.
  if (pick & 0x02) options.insert(options.begin(), "-s");
  if (pick & 0x04) options.push_back("-d");
  // List only, UTF-8 names (escapes, decoding), an output folder below.
  if (pick & 0x08) options.push_back("-l");
  if (pick & 0x10) options.push_back("-u");
  if (pick & 0x20) options.insert(options.end(), {"-o", "sub/dir"});
  // The JSON listing.
  if (pick & 0x80) options.push_back("-j");
  // Exact sizes; a format named as cpmtools names it (with both -d bits),
  // from the tool's own table: the default one, read as without -f, or with
  // the -s bit the 8" one with its skew, so that the run goes on to the
  // image.
  if (pick & 0x40) options.push_back("-x");
  if ((pick & 0x05) == 0x05)
    options.insert(options.end(), {"-f", (pick & 0x02) ? "ibm-3740" : "d88cpm"});

  d88fuzz::EnterScratchFolder(data + 1, size - 1);
  d88fuzz::Argv args("d88cpm", options);
  // A fresh reader and run for each input, as the tool has them.
  d88::CpmReader reader;
  const int status = d88::RunTool(args.argc(), args.argv(), reader);
  d88fuzz::CheckAndLeave(status, data + 1, size - 1);
  return 0;
}
