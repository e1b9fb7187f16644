// The tools inside the page: both drivers, compiled whole with main renamed,
// run over the in-memory file system as the command line runs them, and two
// looks at an image that the page needs beside the listing: its disks, and
// a map of the sectors where a tool reads.
//
// Strings go to JavaScript as UTF-8 JSON, valid until the next call.
#include <emscripten/emscripten.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "d88_image.h"
#include "json_listing.h"
#include "text_encoding.h"

int D88tsMain(int argc, char** argv);
int D88cpmMain(int argc, char** argv);

namespace {

// Where each tool reads: the sectors of its tracks, their size code, and its
// directory (track index, first and last record).
struct Geometry {
  int firstRecord;
  int lastRecord;
  int sizeCode;
  int directoryTrack;
  int directoryFirst;
  int directoryLast;
};
constexpr Geometry kTs{1, 5, 3, 1, 1, 2};
constexpr Geometry kCpm{1, 16, 1, 4, 1, 16};

std::string result;

}  // namespace

extern "C" {

// Runs d88ts (tool 0) or d88cpm (tool 1) with the words of args, one a line;
// gives its exit status, or -1 when its output could not be set up.
// Standard output and error go to the files /run/stdout and /run/stderr:
// the console device would hand them to the page a byte at a time.
EMSCRIPTEN_KEEPALIVE int d88web_run(int tool, const char* args) {
  mkdir("/run", 0777);
  if (freopen("/run/stdout", "w", stdout) == nullptr ||
      freopen("/run/stderr", "w", stderr) == nullptr) {
    return -1;
  }
  std::vector<std::string> words{tool == 0 ? "d88ts" : "d88cpm"};
  std::string word;
  for (const char* p = args; *p != '\0'; ++p) {
    if (*p == '\n') {
      words.push_back(word);
      word.clear();
    } else {
      word.push_back(*p);
    }
  }
  if (!word.empty()) words.push_back(word);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());
  const int status = tool == 0 ? D88tsMain(argc, argv.data()) : D88cpmMain(argc, argv.data());
  fflush(stdout);
  fflush(stderr);
  return status;
}

// The disks of the image at path: {"open":true,"disks":[{"index":0,
// "name":"...","nameBytes":"..."},...]}, "open" false when it cannot be read.
EMSCRIPTEN_KEEPALIVE const char* d88web_disks(const char* path) {
  d88::D88Image image;
  if (!image.Open(path)) {
    result = "{\"open\":false,\"disks\":[]}";
    return result.c_str();
  }
  const d88::TextEncoding utf8(true);
  result = "{\"open\":true,\"disks\":[";
  for (int i = 0; i < image.GetDiskCount(); ++i) {
    if (!image.SelectDisk(i)) continue;
    const std::string raw = image.GetDiskName();
    if (i > 0) result += ',';
    result += "{\"index\":" + std::to_string(i) +
              ",\"name\":" + d88::JsonListing::Quoted(utf8.DiskName(raw).text) +
              ",\"nameBytes\":\"" + d88::JsonListing::Hex(raw) + "\"}";
  }
  result += "]}";
  image.Open(nullptr);
  return result.c_str();
}

// The sectors of disk index disk as tool (0 d88ts, 1 d88cpm) reads them:
// {"first":1,"last":5,"directory":[1,1,2],"tracks":["ooooo","oms..",...]},
// one string per track index up to the last track that holds any sector, one
// letter per record: o read in full, s short (fewer bytes than its size), m
// missing.
EMSCRIPTEN_KEEPALIVE const char* d88web_map(const char* path, int disk, int tool) {
  const Geometry& g = tool == 0 ? kTs : kCpm;
  d88::D88Image image;
  result = "{\"first\":" + std::to_string(g.firstRecord) + ",\"last\":" +
           std::to_string(g.lastRecord) + ",\"directory\":[" + std::to_string(g.directoryTrack) +
           "," + std::to_string(g.directoryFirst) + "," + std::to_string(g.directoryLast) +
           "],\"tracks\":[";
  if (image.Open(path) && image.SelectDisk(disk)) {
    int trackCount = 0;
    uint8_t ids[d88::kSectorIdSize];
    for (int t = 0; t < d88::kTrackCount; ++t) {
      if (image.GetSectorIds(t, ids, sizeof ids) > 0) trackCount = t + 1;
    }
    const int32_t size = int32_t{128} << g.sizeCode;
    std::vector<uint8_t> buffer(static_cast<size_t>(size));
    for (int t = 0; t < trackCount; ++t) {
      result += t == 0 ? "\"" : ",\"";
      for (int r = g.firstRecord; r <= g.lastRecord; ++r) {
        const int32_t got = image.ReadSector(t, t / 2, t % 2, r, g.sizeCode, buffer.data(), size);
        result += got >= size ? 'o' : got > 0 ? 's' : 'm';
      }
      result += '"';
    }
  }
  result += "]}";
  image.Open(nullptr);
  return result.c_str();
}

}  // extern "C"
