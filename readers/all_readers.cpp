// The registry of readers: one line a file system.
#include <memory>
#include <string>
#include <vector>

#include "cpm_reader.h"
#include "fat_reader.h"
#include "reader_registry.h"
#include "tool_run.h"
#include "ts_reader.h"

namespace d88 {

// Each call builds a new set of readers, each owned by its unique_ptr, in the order pushed here;
// that order is the order of the choices that RunWithEveryReader passes on.
std::vector<std::unique_ptr<FileSystemReader>> AllReaders() {
  std::vector<std::unique_ptr<FileSystemReader>> readers;
  readers.push_back(std::make_unique<TsReader>());
  readers.push_back(std::make_unique<CpmReader>());
  readers.push_back(std::make_unique<FatReader>());
  return readers;
}

// Builds a whole new registry and moves out the first reader whose Name() equals name; the rest
// are destroyed on return, and null comes back when none matches.
std::unique_ptr<FileSystemReader> ReaderNamed(const std::string& name) {
  for (auto& reader : AllReaders()) {
    if (name == reader->Name()) return std::move(reader);
  }
  return nullptr;
}

int RunWithEveryReader(int argc, char** argv, const char* tool) {
  // readers owns the objects for the whole RunChoosingTool call, so the raw pointers in choices
  // stay valid only until this function returns.
  const std::vector<std::unique_ptr<FileSystemReader>> readers = AllReaders();
  std::vector<FileSystemReader*> choices;
  for (const auto& reader : readers) choices.push_back(reader.get());
  return RunChoosingTool(argc, argv, tool, choices);
}

}  // namespace d88
