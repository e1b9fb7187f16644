// The tools inside the page: a run of the frame with the reader the page
// names, over the in-memory file system as the command line runs them, and
// two looks at an image that the page needs beside the listing: its disks,
// and the sectors each disk holds.
//
// Strings go to JavaScript as UTF-8 JSON, valid until the next call.
#include <emscripten/emscripten.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "d88_image.h"
#include "json_listing.h"
#include "reader_registry.h"
#include "text_encoding.h"
#include "tool_run.h"

namespace {

std::string result;

// Standard output's buffer: a listing reaches the in-memory file in a few
// large writes, not in one call into JavaScript per kilobyte.
char stdoutBuffer[1 << 20];

}  // namespace

extern "C" {

// Runs the tool of the reader named reader ("ts", "cpm", "fat"), or with "auto"
// d88x, which reads each disk with the reader that bids highest for it (its
// -j disk lines name the reader), with the words of args, one a line; gives
// its exit status, or -1 when there is no such reader or its output could
// not be set up. Standard output and error go to
// the files /run/stdout and /run/stderr: the console device would hand them
// to the page a byte at a time.
EMSCRIPTEN_KEEPALIVE int d88web_run(const char* reader, const char* args) {
  // A fresh reader each run: nothing of one run is left for the next.
  const bool choosing = std::string(reader) == "auto";
  const std::unique_ptr<d88::FileSystemReader> tool = choosing ? nullptr : d88::ReaderNamed(reader);
  if (!choosing && !tool) return -1;
  mkdir("/run", 0777);
  if (freopen("/run/stdout", "w", stdout) == nullptr ||
      freopen("/run/stderr", "w", stderr) == nullptr ||
      setvbuf(stdout, stdoutBuffer, _IOFBF, sizeof stdoutBuffer) != 0) {
    return -1;
  }
  std::vector<std::string> words{choosing ? "d88x" : tool->ToolName()};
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
  const int status = choosing ? d88::RunWithEveryReader(argc, argv.data(), "d88x")
                              : d88::RunTool(argc, argv.data(), *tool);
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
  for (int i = 0; image.HasDisk(i); ++i) {
    if (!image.SelectDisk(i)) continue;
    const std::string raw = image.GetDiskName();
    if (i > 0) result += ',';
    result += "{\"index\":" + std::to_string(i) +
              ",\"name\":" + d88::JsonListing::Quoted(utf8.DiskName(raw).text) +
              ",\"nameBytes\":\"" + d88::JsonListing::Hex(raw) + "\"}";
  }
  result += "]}";
  image.Close();
  return result.c_str();
}

// The sectors disk index disk holds, whatever reads them: {"tracks":[[1,2,
// 3,4,5],[1,2,3,4,5],...],"short":[[2,5]]}, one array per track index up to
// the last track that holds any sector, of the records (R) of its sectors in
// the track's order, each once; "short" the [track index, R] of those whose
// data is shorter than their size code says. The page draws these; where the
// walk read, and what it found there, the -j listing tells.
EMSCRIPTEN_KEEPALIVE const char* d88web_map(const char* path, int disk) {
  d88::D88Image image;
  result = "{\"tracks\":[";
  std::string shortSectors;
  if (image.Open(path) && image.SelectDisk(disk)) {
    // Each track's IDs; a track holds at most kMaxTrackHeaders sectors.
    std::vector<uint8_t> ids(static_cast<size_t>(d88::kMaxTrackHeaders) * d88::kSectorIdSize);
    std::vector<std::vector<d88::SectorId>> tracks;
    for (int t = 0; t < d88::kTrackCount; ++t) {
      const int32_t got = image.GetSectorIds(t, ids.data(), static_cast<int32_t>(ids.size()));
      std::vector<d88::SectorId> track;
      for (int32_t i = 0; i + d88::kSectorIdSize <= got; i += d88::kSectorIdSize) {
        track.push_back({ids[i], ids[i + 1], ids[i + 2], ids[i + 3]});
      }
      tracks.push_back(std::move(track));
    }
    while (!tracks.empty() && tracks.back().empty()) tracks.pop_back();
    std::vector<uint8_t> buffer;
    for (size_t t = 0; t < tracks.size(); ++t) {
      result += t == 0 ? "[" : ",[";
      bool seen[256] = {};
      bool first = true;
      for (const d88::SectorId& id : tracks[t]) {
        // The first sector of an R is the one a search for it finds.
        if (seen[id.r]) continue;
        seen[id.r] = true;
        if (!first) result += ',';
        first = false;
        result += std::to_string(id.r);
        const int32_t size = id.n <= 7 ? int32_t{128} << id.n : 0;
        buffer.resize(static_cast<size_t>(size));
        const auto track = static_cast<int32_t>(t);
        if (size > 0 &&
            image.ReadSector({track, id.c, id.h, id.r, id.n}, buffer.data(), size) < size) {
          shortSectors += (shortSectors.empty() ? "[" : ",[") + std::to_string(t) + "," +
                          std::to_string(id.r) + "]";
        }
      }
      result += ']';
    }
  }
  result += "],\"short\":[" + shortSectors + "]}";
  image.Close();
  return result.c_str();
}

}  // extern "C"
