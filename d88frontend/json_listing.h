// The listing for programs (-j): JSON Lines on standard output, one object a
// line, in UTF-8 whatever the run's text. Schema 2:
//
//   {"type":"disk","schema":2,"tool":"d88x","index":0,"name":"GAME",
//    "nameBytes":"47414d45","folder":"000","reader":"d88ts",
//    "directoryRead":"whole",
//    "directory":[[1,1,1024,1024],[1,2,1024,1024]]}
//   {"type":"file","disk":0,"name":"A.BIN","nameBytes":"412e42494e",
//    "path":"000/A.BIN","size":3000,"damaged":false,
//    d88ts:  "track":2,"sector":1,"pcmHeaderCut":false,
//    d88cpm: "user":0,"blocks":[2,3],"unreadBlocks":[],
//    "sectors":[[2,1,1024,1024],[2,2,1024,1024],[2,3,1024,952]]}
//   {"type":"message","disk":0,"code":"fileRead","text":"..."}
//
// Every disk has its object, also one whose directory could not be read
// (after its message) or that no reader reads: "reader" names the program
// whose reader read it (null: none does), "directoryRead" is "whole",
// "part" or "none"; "folder" is null where no folder was made for it (and
// with -d), and only a disk whose files follow has its reader's own
// members. Every message is also a line, in its order among the others: a
// stable "code" and the "text" as standard error has it ("disk": the disk
// being read, counted from 0; null outside the disks). Schema 1 had no
// "reader", "directoryRead" or message lines, and no disk line for a disk
// whose files did not follow.
//
// Names are decoded from code page 932 as -u decodes them, with the same
// %XX escapes; "name" is the name the file is created under. "path"
// (relative to the output folder) is null when the file was not written or
// no file can have its name (also with -l). nameBytes are the directory's
// bytes in hex. "directory" and "sectors" are the sectors the walk read for
// the disk's directory and for the file, in the order read, each place
// once: [track index, R, bytes wanted, bytes it gave], 0 given for a
// missing sector. "tool" names the program of the run; the members shown
// for one reader are its own (see FilePlace).
#ifndef D88FRONTEND_JSON_LISTING_H_
#define D88FRONTEND_JSON_LISTING_H_

#include <string>
#include <vector>

#include "catalogue.h"
#include "console.h"
#include "file_system_reader.h"
#include "sector_log.h"
#include "text_encoding.h"

namespace d88 {

inline constexpr int kJsonListingSchema = 2;

class JsonListing : public Catalogue {
 public:
  // tool: the program of the run; reads: the sectors the walk has read
  // since the last disk or file.
  JsonListing(const char* tool, Console& console, SectorLog& reads);

  void Disk(const DiskRecord& disk) override;
  void File(const FileRecord& file) override;

  // text as a JSON string, quotes included; text is UTF-8.
  static std::string Quoted(const std::string& text);
  // bytes with every byte that is no part of a UTF-8 character (a name
  // given on the command line, in whatever text the terminal has) as '%'
  // and two upper-case hex digits, as names escape theirs.
  static std::string ValidUtf8(const std::string& bytes);
  // bytes as lower-case hex digits.
  static std::string Hex(const std::string& bytes);
  // true, false; numbers as [1,2,3].
  static const char* Bool(bool value);
  static std::string Numbers(const std::vector<int>& numbers);

 private:
  // A name of the run's text in UTF-8.
  std::string Utf8Name(const HostName& name) const;

  const char* tool_;
  Console& console_;
  SectorLog& reads_;
  // The run's text is UTF-8 already (-u, or a host whose names are Unicode).
  bool runTextIsUtf8_;
  TextEncoding utf8_;
};

}  // namespace d88

#endif  // D88FRONTEND_JSON_LISTING_H_
