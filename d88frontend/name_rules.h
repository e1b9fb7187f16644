// How each host takes a file name: which names it can create, what the
// tools change to make one it can, and which two names it takes for the
// same file. The hosts' own builds follow their rules (host_windows.cpp,
// host_posix.cpp); the page, which writes a .zip for whatever host the
// browser runs on, chooses the rules of that host.
//
// Names here are UTF-8 or code page 932 bytes, as the run's text is; the
// rules touch only ASCII bytes and, for case, the letters code page 932
// holds, so they give the same on either.
#ifndef D88FRONTEND_NAME_RULES_H_
#define D88FRONTEND_NAME_RULES_H_

#include <string>

namespace d88::names {

enum class Rules { kWindows, kMacos, kLinux };

// Makes a decoded name one the host can create as a plain file name in a
// folder. Linux and macOS: '/' becomes '_'. Windows: its reserved
// characters (< > : " / \ | ? *) and controls become '_', trailing dots and
// spaces become '_' (Windows would drop them: the file created would not be
// the file listed), and a device name gets a leading '_'.
void MakeName(Rules rules, std::string* name);

// The part of Windows' rules that keeps a name inside its folder on any
// host that unpacks it: '\' and ':' (a separator, a drive) become '_',
// trailing dots and spaces become '_' (so ".." is "__"), and a device name
// gets a leading '_'. For names that leave the tools' host in an archive.
void MakePortable(std::string* name);

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM and LPT with a digit 0-9 or a
// superscript 1, 2 or 3 name devices in any folder on Windows: judged on
// the part before the first '.', trailing spaces removed, in any case.
bool IsDeviceName(const std::string& name);

// A name as the host compares names: two names with the same key name the
// same file in a folder. Windows and macOS ignore case: the key has every
// lower-case letter of code page 932 in upper case (ASCII, full-width
// Latin, Greek, Cyrillic, small Roman numerals). Linux: the name itself.
std::string Key(Rules rules, const std::string& name);

// The 8.3 short name Windows (NTFS, with short names on, as on the system
// drive) gives a file of an ASCII name that is no 8.3 name, with ~tail:
// "A+B.TXT", 1: "A_B~1.TXT"; upper case, spaces and all dots but the
// extension's left out, "+,;=[]" as '_', the stem cut to 6 characters and
// the extension to 3. "" for a name that needs none (an 8.3 name) and for
// a name of other characters (its short name depends on the machine's code
// page). A later file of that name is the same file there.
std::string ShortName(const std::string& name, int tail);

// The rules of a POSIX build: its host's own (macOS's on Apple, else
// Linux's), unless a caller writing for another host (the page) chose
// others; portable adds MakePortable after them.
struct Choice {
  Rules rules;
  bool portable;
};
// Where the rules are Windows' on a host that is not (the page), the run
// takes the 8.3 short names of its files itself: on Windows the file system
// does.
inline bool ModelsShortNames(const Choice& choice) { return choice.rules == Rules::kWindows; }
Choice& PosixChoice();

}  // namespace d88::names

#endif  // D88FRONTEND_NAME_RULES_H_
