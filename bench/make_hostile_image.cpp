// Writes the hostile benchmark image with the project's image builder:
//   make_hostile_image OUTPUT_FILE
//
// 64 disks in about 2 MB, every track index of every disk pointing at one
// track whose headers never end a sector search (their sector counts never
// equal their positions): the first disk's own, the others' with negative
// offsets, which a reader that keeps each disk to its own bytes takes for no
// track. The track starts with a directory for each tool
// whose entries ask for sectors it does not hold, so both tools search it
// over and over. A reader that searched such a track to the end of the file
// for every sector took minutes; bench/run.sh reports how long it takes.
#include <cstdio>

#include "d88_builder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s OUTPUT_FILE\n", argv[0]);
    return 1;
  }
  // 130000 data-less headers of 16 bytes: about 2 MB of one track.
  if (!d88test::WriteImageFile(argv[1], d88test::EndlessTrackImage(64, 130000))) {
    fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
