#include "file_system_reader.h"

#include <cstring>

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
  // Built in place and made a string once: a name is short and met for
  // every entry.
  char stackText[64];
  std::string heapText;
  const size_t most = static_cast<size_t>(nameSize) + 1 + static_cast<size_t>(extensionSize);
  char* text = stackText;
  if (most > sizeof stackText) {
    heapText.resize(most);
    text = &heapText[0];
  }
  size_t length = 0;
  for (int i = 0; i < nameSize; ++i) {
    const auto byte = static_cast<uint8_t>(name[i] & keep);
    if (byte == ' ') break;
    text[length++] = static_cast<char>(byte);
  }
  // The raw byte decides the dot: in CP/M, 0xA0 (a flagged space) still
  // gives one.
  if (extension[0] != ' ') text[length++] = '.';
  for (int i = 0; i < extensionSize; ++i) {
    const auto byte = static_cast<uint8_t>(extension[i] & keep);
    if (byte == ' ') break;
    text[length++] = static_cast<char>(byte);
  }
  // The names were C strings: a zero byte ends one.
  const void* zero = std::memchr(text, 0, length);
  if (zero != nullptr) length = static_cast<size_t>(static_cast<const char*>(zero) - text);
  return std::string(text, length);
}

}  // namespace d88
