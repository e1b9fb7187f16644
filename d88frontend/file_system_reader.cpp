#include "file_system_reader.h"

namespace d88 {

int WholeDirectoryBid(DirectoryCheck check) {
  switch (check) {
    case DirectoryCheck::kInconsistent:
      return kBidInconsistentDirectory;
    case DirectoryCheck::kEmpty:
      return kBidEmptyDirectory;
    case DirectoryCheck::kFiles:
      return kBidConsistentDirectory;
  }
  return kBidNone;
}

ReaderChoice ChooseReader(ReaderDisk& disk, const std::vector<FileSystemReader*>& readers) {
  ReaderChoice choice;
  for (FileSystemReader* reader : readers) {
    disk.image.SetSectorRange(reader->FirstSector(), reader->LastSector());
    ReaderBid bid = reader->Bid(disk);
    if (bid.score > choice.bid.score) choice = {reader, std::move(bid)};
  }
  if (choice.reader != nullptr) {
    disk.image.SetSectorRange(choice.reader->FirstSector(), choice.reader->LastSector());
  }
  return choice;
}

std::string EntryName(const uint8_t* name, int nameSize, const uint8_t* extension,
                      int extensionSize, uint8_t keep) {
  std::string text;
  text.reserve(static_cast<size_t>(nameSize + 1 + extensionSize));
  for (int i = 0; i < nameSize; ++i) {
    const auto byte = static_cast<uint8_t>(name[i] & keep);
    if (byte == ' ') break;
    text.push_back(static_cast<char>(byte));
  }
  // The raw byte decides the dot: in CP/M, 0xA0 (a flagged space) still
  // gives one.
  if (extension[0] != ' ') text.push_back('.');
  for (int i = 0; i < extensionSize; ++i) {
    const auto byte = static_cast<uint8_t>(extension[i] & keep);
    if (byte == ' ') break;
    text.push_back(static_cast<char>(byte));
  }
  // The names were C strings: a zero byte ends one.
  const size_t end = text.find('\0');
  if (end != std::string::npos) text.resize(end);
  return text;
}

}  // namespace d88
