// The run of a tool: its command line, the image, the disk loop and the
// delivery of every file a reader's walk finds, and the exit status at its
// end. Each tool's main, the page and the fuzz targets call RunTool with the
// reader they want; nothing of a run outlives it.
#ifndef D88FRONTEND_TOOL_RUN_H_
#define D88FRONTEND_TOOL_RUN_H_

#include "file_system_reader.h"

namespace d88 {

// Runs the tool of reader over the command line argv (argv[0] the program's
// name, as main has it). Gives the exit status: 1 when the run ended before
// its disks (but for --help and --version), 2 when an output file, a disk
// folder or standard output failed, else 0.
int RunTool(int argc, char** argv, FileSystemReader& reader);

}  // namespace d88

#endif  // D88FRONTEND_TOOL_RUN_H_
