/*
 * Runs the FAT reader for the frame, using one FatVolume per image. Bid mounts the volume and
 * scores it. ReadDirectory mounts it again and reads every folder into a FatDirectory. Walk then
 * feeds that directory's folders and files through Delivery, which turns them into FoundName paths
 * and FoundFile records for the FileSink. Walk does nothing unless ReadDirectory ran after the
 * last Bid, because both Bid and a change of image drop the directory.
 */
#include "fat_reader.h"

#include <cstdio>

#include "json_listing.h"
#include "listing_numbers.h"
#include "text_listing.h"

namespace d88 {
namespace {

// Room after a path for its marks' padding and the rest of its line.
constexpr size_t kLineTail = 48;
constexpr int kSizeColumns = 7;

// A DOS date and time as the host's local time; false when it is no date
// (a month or day of 0, an hour past 23: an entry never given one).
bool DosTime(uint16_t date, uint16_t time, host::LocalTime* local) {
  // Example: date 0x1E64 gives year 1980+15=1995, month 3, day 4; time 0x28C4 gives 05:06:08,
  // since seconds are stored halved.
  local->year = 1980 + (date >> 9);
  local->month = (date >> 5) & 0x0F;
  local->day = date & 0x1F;
  local->hour = time >> 11;
  local->minute = (time >> 5) & 0x3F;
  local->second = (time & 0x1F) * 2;
  // The year needs no check, as its 7 bits always give 1980 to 2107; minute and second can
  // overflow their fields and are checked.
  return local->month >= 1 && local->month <= 12 && local->day >= 1 && local->hour < 24 &&
         local->minute < 60 && local->second < 60;
}

// "1995-03-04 05:06:08", with separator between date and time; the fields
// as the entry has them, whatever they are.
std::string DateText(uint16_t date, uint16_t time, char separator) {
  host::LocalTime t;
  // The check's result is ignored on purpose: date 0 and time 0 print as "1980-00-00 00:00:00".
  DosTime(date, time, &t);
  char text[32];
  snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d", t.year, t.month, t.day, separator,
           t.hour, t.minute, t.second);
  return text;
}

FoundName NameOf(const FatName& name) { return {name.raw, name.longName}; }

std::vector<FoundName> FoldersOf(const FatItem& item) {
  std::vector<FoundName> folders;
  folders.reserve(item.folders.size());
  for (const FatName& folder : item.folders) folders.push_back(NameOf(folder));
  return folders;
}

const char* KindName(FatKind kind) {
  switch (kind) {
    case FatKind::kBpb:
      return "bpb";
    case FatKind::kMediaByte:
      return "media";
    case FatKind::kHuman68k:
      return "human68k";
  }
  // Reached only for a value outside the enum's three cases.
  return "bpb";
}

// Hands the walk's folders and files to the frame.
class Delivery : public FatSink {
 public:
  explicit Delivery(FileSink& sink) : sink_(sink) {}

  void Folder(const FatItem& folder) override {
    std::vector<FoundName> path = FoldersOf(folder);
    path.push_back(NameOf(folder.name));
    sink_.DeliverFolder(path);
  }

  void File(const FatFile& fat, const uint8_t* data) override {
    FatPlace place;
    place.attributes = fat.item.attributes;
    place.date = fat.item.date;
    place.time = fat.item.time;
    // Cluster numbers are converted to int here.
    place.clusters.assign(fat.clusters.begin(), fat.clusters.end());
    place.unreadClusters.assign(fat.unreadClusters.begin(), fat.unreadClusters.end());
    host::LocalTime modified;
    FoundFile file;
    file.rawName = fat.item.name.raw;
    file.longName = fat.item.name.longName;
    file.folders = FoldersOf(fat.item);
    // modified stays null when the entry holds no real date. Both modified and place point at
    // locals of this call, so they are valid only during Deliver.
    if (DosTime(fat.item.date, fat.item.time, &modified)) file.modified = &modified;
    file.data = data;
    file.size = fat.size;
    file.damaged = fat.damaged;
    file.place = &place;
    sink_.Deliver(file);
  }

 private:
  FileSink& sink_;
};

}  // namespace

void FatPlace::AppendText(const FileRecord& file, std::string* text) const {
  HostName path = file.folders;
  path.text += file.name.text;
  path.width += file.name.width;
  // One byte per '!' mark plus the path and kLineTail, so the appends below rarely reallocate.
  text->reserve(text->size() + path.text.size() + unreadClusters.size() + kLineTail);
  TextEncoding::AppendPadded(text, path, kListingNameColumns);
  text->append(unreadClusters.size(), '!');
  text->push_back(' ');
  AppendDecimal(text, static_cast<long long>(file.size), kSizeColumns);
  *text += "  " + DateText(date, time, ' ') + "\n";
}

void FatPlace::AppendJson(std::string* line) const {
  *line += ",\"modified\":\"" + DateText(date, time, 'T') +
           "\",\"attributes\":" + std::to_string(attributes) +
           ",\"clusters\":" + JsonListing::Numbers(clusters) +
           ",\"unreadClusters\":" + JsonListing::Numbers(unreadClusters);
}

Usage FatReader::UsageLines() const { return {"Usage: %s [d88file] [-d]\n", ""}; }

// The reader has no options of its own, so every command line is accepted.
bool FatReader::TakeOptions(const CommandLine&, Console&) { return true; }

FatVolume& FatReader::VolumeOf(D88Image& image) {
  // The directory holds references into the volume, so it is dropped before emplace replaces that
  // volume. The same image keeps its volume and state.
  if (image_ != &image) {
    directory_.reset();
    volume_.emplace(image);
    image_ = &image;
  }
  return *volume_;
}

ReaderBid FatReader::Bid(ReaderDisk& disk) {
  FatVolume& volume = VolumeOf(disk.image);
  // Mount below resets the volume, so a directory read under the earlier mount would no longer
  // match it.
  directory_.reset();
  disk.trace.Pause();
  const int score = volume.Mount();
  disk.trace.Resume();
  if (score == 0) return {};
  // On the scale every reader bids on (file_system_reader.h), by what the
  // root folder's first sector shows.
  const int found = volume.RootFound();
  // RootFound is RootScore's result: 0 (the root sector failed or looks wrong), 20 (no used entry)
  // or 30.
  const int bid = found == 0    ? kBidInconsistentDirectory
                  : found <= 20 ? kBidEmptyDirectory
                                : kBidConsistentDirectory;
  const FatLayout& layout = volume.Layout();
  return {bid, layout.kind == FatKind::kHuman68k ? "human68k" : layout.fat16 ? "fat16" : "fat12"};
}

DirectoryRead FatReader::ReadDirectory(ReaderDisk& disk) {
  FatVolume& volume = VolumeOf(disk.image);
  directory_.reset();
  // The boot sector, the FAT and every folder are the disk's directory.
  disk.trace.Restart();
  if (volume.Mount() == 0) return {DirectoryExtent::kNone, false};
  directory_.emplace(volume);
  const FatDirectoryRead read = directory_->Read();
  // A disk that mounts but gives no whole entry counts as having no directory.
  if (!read.anyEntry) return {DirectoryExtent::kNone, false};
  return {read.damaged ? DirectoryExtent::kPart : DirectoryExtent::kWhole, true};
}

void FatReader::Walk(ReaderDisk&, FileSink& sink) {
  if (!directory_) return;
  Delivery delivery(sink);
  // The walk stopped at the output budget, and the sink is told the disk's files did not all fit.
  if (directory_->Walk(delivery).budgetExceeded) sink.DiskFull();
}

void FatReader::AppendDiskJson(const DiskRecord&, std::string* line) const {
  // Describes the last mounted volume, and only while it is mounted.
  if (!volume_ || !volume_->Mounted()) return;
  const FatLayout& l = volume_->Layout();
  *line +=
      ",\"fat\":{\"kind\":\"" + std::string(KindName(l.kind)) +
      "\",\"bits\":" + (l.fat16 ? "16" : "12") + ",\"sectorSize\":" + std::to_string(l.sectorSize) +
      ",\"sectorsPerTrack\":" + std::to_string(l.sectorsPerTrack) +
      ",\"heads\":" + std::to_string(l.heads) +
      ",\"sectorsPerCluster\":" + std::to_string(l.sectorsPerCluster) +
      ",\"clusters\":" + std::to_string(l.clusterCount) + ",\"media\":" + std::to_string(l.media) +
      ",\"rootEntries\":" + std::to_string(l.rootEntries) + "}";
}

}  // namespace d88
