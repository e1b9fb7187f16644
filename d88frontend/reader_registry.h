// Every file-system reader the project has, for what chooses among them by
// name (the page) or by their bids. Defined outside the frame, in
// readers/all_readers.cpp, which links the readers: the frame itself knows
// none of them.
#ifndef D88FRONTEND_READER_REGISTRY_H_
#define D88FRONTEND_READER_REGISTRY_H_

#include <memory>
#include <string>
#include <vector>

#include "file_system_reader.h"

namespace d88 {

// A fresh reader of each kind, in the order they were registered.
std::vector<std::unique_ptr<FileSystemReader>> AllReaders();

// A fresh reader named name ("ts", "cpm"); null when there is none.
std::unique_ptr<FileSystemReader> ReaderNamed(const std::string& name);

// Runs the tool named tool (d88x) that reads each disk with the reader that
// bids highest for it, among a fresh reader of each kind (RunChoosingTool).
int RunWithEveryReader(int argc, char** argv, const char* tool);

}  // namespace d88

#endif  // D88FRONTEND_READER_REGISTRY_H_
