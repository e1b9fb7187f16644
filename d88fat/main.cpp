// d88fat: extracts the files of the FAT disks (MS-DOS, MSX-DOS, Human68k)
// in a D88 image.
//
//   d88fat IMAGE [-d] [-l] [-o DIR] [-u] [-j]
//
// Each disk's files go into a folder named by the disk's index (000, 001,
// ...), in the folders they are in on the disk, or with -d straight into
// the output folder (the current directory unless -o names one).
#include "fat_reader.h"
#include "tool_run.h"

int main(int argc, char** argv) {
  d88::FatReader reader;
  return d88::RunTool(argc, argv, reader);
}
