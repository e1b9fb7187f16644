// d88x: extracts the files of every disk in a D88 image, each disk read by
// the reader whose file system it holds (the highest bid, see
// d88frontend/file_system_reader.h).
//
//   d88x IMAGE [-d] [-s] [-h] [-l] [-o DIR] [-u] [-f NAME] [-x] [-j]
//
// Each option acts on the disks of the reader it belongs to: -s and -h on
// track-sector disks, -f and -x on CP/M disks.
#include "reader_registry.h"

int main(int argc, char** argv) { return d88::RunWithEveryReader(argc, argv, "d88x"); }
