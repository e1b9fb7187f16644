// d88ts: extracts the files of the track-sector disks in a D88 image.
//
//   d88ts IMAGE [-d] [-s] [-h] [-l] [-o DIR] [-u]
//
// Each disk's files go into a folder named by the disk's index (000, 001,
// ...), or with -d straight into the output folder (the current directory
// unless -o names one).
#include "tool_run.h"
#include "ts_reader.h"

int main(int argc, char** argv) {
  d88::TsReader reader;
  return d88::RunTool(argc, argv, reader);
}
