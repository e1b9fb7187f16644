// The listing for programs (-j): JSON Lines on standard output, one object a
// line, in UTF-8 whatever the run's text. Schema 1:
//
//   {"type":"disk","schema":1,"tool":"d88ts","index":0,"name":"GAME",
//    "nameBytes":"47414d45","folder":"000",
//    "directory":[[1,1,1024,1024],[1,2,1024,1024]]}
//   {"type":"file","disk":0,"name":"A.BIN","nameBytes":"412e42494e",
//    "path":"000/A.BIN","size":3000,"damaged":false,
//    d88ts:  "track":2,"sector":1,"pcmHeaderCut":false,
//    d88cpm: "user":0,"blocks":[2,3],"unreadBlocks":[],
//    "sectors":[[2,1,1024,1024],[2,2,1024,1024],[2,3,1024,952]]}
//
// Names are decoded from code page 932 as -u decodes them, with the same
// %XX escapes; "name" is the name the file is created under. "folder" is
// null with -d, "path" (relative to the output folder) null when the file
// was not written or no file can have its name (also with -l). nameBytes
// are the directory's bytes in hex. "directory" and "sectors" are the
// sectors the walk read for the disk's directory and for the file, in the
// order read, each place once: [track index, R, bytes wanted, bytes it
// gave], 0 given for a missing sector. "tool" names the reader's program;
// the members shown for one tool are its reader's own (see FilePlace).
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

inline constexpr int kJsonListingSchema = 1;

class JsonListing : public Catalogue {
 public:
  // reads: the sectors the walk has read since the last disk or file.
  JsonListing(const FileSystemReader& reader, Console& console, SectorLog& reads);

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

  const FileSystemReader& reader_;
  Console& console_;
  SectorLog& reads_;
  // The run's text is UTF-8 already (-u, or a host whose names are Unicode).
  bool runTextIsUtf8_;
  TextEncoding utf8_;
};

}  // namespace d88

#endif  // D88FRONTEND_JSON_LISTING_H_
