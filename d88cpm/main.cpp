// d88cpm: extracts the files of the CP/M-style disks in a D88 image.
//
//   d88cpm IMAGE [-d] [-l] [-o DIR] [-u] [-f NAME] [-x]
//
// Each disk's files go into a folder named by the disk's index (000, 001,
// ...), or with -d straight into the output folder (the current directory
// unless -o names one). A disk is read in d88cpm's own format, in the format
// -f names, or in the format found on the disk.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cpm_choice.h"
#include "cpm_directory.h"
#include "cpm_disk.h"
#include "cpm_format.h"
#include "cpm_messages.h"
#include "d88_image.h"
#include "diskdefs.h"
#include "messages.h"
#include "tool_run.h"

namespace {

constexpr int kFirstSector = 1;
constexpr int kLastSector = 16;

d88::D88Image image;

}  // namespace

int main(int argc, char** argv) {
  d88::ToolRun run(argc, argv, d88::ToolKind::kCpm, d88::CpmUsage(), {"-f"});
  const d88::CommandLine& line = run.Options();
  const bool exactSizes =
      std::find(line.others.begin(), line.others.end(), "-x") != line.others.end();
  // The last -f counts.
  std::optional<d88::CpmFormat> named;
  if (run.WantsImage() && !line.values.empty()) {
    const std::string& name = line.values.back().second;
    const d88::DiskdefLookup lookup = d88::LookUpDiskdef(name);
    for (const std::string& path : lookup.tooLarge) {
      run.Out().Error(d88::kDiskdefsTooLargeFormat, path.c_str());
    }
    if (lookup.status != d88::DiskdefStatus::kFound) {
      run.Out().Error(lookup.status == d88::DiskdefStatus::kUnknown ? d88::kUnknownFormatFormat
                                                                    : d88::kUnusableFormatFormat,
                      name.c_str());
      run.EndEarly();
      return run.ExitStatus();
    }
    named = lookup.format;
    named->name = name;
  }
  if (!run.Begin(image)) return run.ExitStatus();

  d88::CpmDisk disk(image);
  d88::CpmExtractor extractor(run.Output(), run.Out(), run.Listing());
  std::vector<uint8_t> directory;
  const int diskCount = image.GetDiskCount();
  for (int i = 0; i < diskCount; ++i) {
    image.SelectDisk(i);
    image.SetSectorRange(kFirstSector, kLastSector);
    disk.NewDisk();
    const d88::CpmChoice choice = d88::ChooseCpmFormat(disk, named, &directory, run.Reads());
    if (!choice.inFull) run.Out().Error(d88::kDirectoryReadFailedFormat, i + 1);
    if (!choice.anyEntry) continue;
    const d88::CpmFormat& format = choice.format;
    d88::DiskRecord record;
    if (!choice.isDefault) {
      record.diskdefName = format.name;
      record.diskdef = format.DiskdefLines();
      record.diskdefDetected = choice.detected;
      record.diskdefSkewAssumed = choice.skewAssumed;
    }
    std::string folder;
    if (!run.PrepareDisk(i, image.GetDiskName(), &record, &folder)) continue;
    const d88::CpmSizes sizes = exactSizes ? d88::CpmSizes::kExact
                                : choice.isDefault ? d88::CpmSizes::kWholeSectors
                                                   : d88::CpmSizes::kRecords;
    extractor.WalkCpmDirectory(directory.data(), {format, disk, choice.map, sizes}, record,
                               folder);
  }
  return run.ExitStatus();
}
