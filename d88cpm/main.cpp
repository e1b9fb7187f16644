// d88cpm: extracts the files of the CP/M-style disks in a D88 image.
//
//   d88cpm IMAGE [-d] [-l] [-o DIR] [-u] [-f NAME] [-x]
//
// Each disk's files go into a folder named by the disk's index (000, 001,
// ...), or with -d straight into the output folder (the current directory
// unless -o names one). A disk is read in d88cpm's own format, in the format
// -f names, or in the format found on the disk.
#include "cpm_reader.h"
#include "tool_run.h"

int main(int argc, char** argv) {
  d88::CpmReader reader;
  return d88::RunTool(argc, argv, reader);
}
