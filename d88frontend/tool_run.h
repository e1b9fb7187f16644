// The run of a tool: its command line, the image, the disk loop and the
// delivery of every file a reader's walk finds, and the exit status at its
// end. Each tool's main, the page and the fuzz targets call RunTool with the
// reader they want; nothing of a run outlives it.
#ifndef D88FRONTEND_TOOL_RUN_H_
#define D88FRONTEND_TOOL_RUN_H_

#include <vector>

#include "file_system_reader.h"

namespace d88 {

// Runs the tool of reader over the command line argv (argv[0] the program's
// name, as main has it). Gives the exit status: 1 when the run ended before
// its disks (but for --help and --version), 2 when an output file, a disk
// folder or standard output failed, else 0.
int RunTool(int argc, char** argv, FileSystemReader& reader);

// Runs a tool that reads each disk with the reader of readers that bids
// highest for it (ChooseReader), named tool (--version, -j): its options
// are those of all the readers, each acting on the disks of its reader, and
// its text listing heads each disk with the reader that reads it. A disk no
// reader bids for is said so, and gets no folder. readers is not empty.
int RunChoosingTool(int argc, char** argv, const char* tool,
                    const std::vector<FileSystemReader*>& readers);

}  // namespace d88

#endif  // D88FRONTEND_TOOL_RUN_H_
