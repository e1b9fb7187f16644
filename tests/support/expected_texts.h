// The console texts the tools must print, written out independently of the
// tools' own constants so that a wrong byte there shows in the tests. They
// are code page 932 (Shift_JIS) bytes; a hex escape swallows the hex digits
// after it, hence "\x83" "f". The same texts in UTF-8, as -u prints them,
// are in namespace utf8, written as UTF-8 source text.
#ifndef TESTS_SUPPORT_EXPECTED_TEXTS_H_
#define TESTS_SUPPORT_EXPECTED_TEXTS_H_

// The byte strings keep their pieces on one line where they fit, as they
// read best against the texts they spell: no layout by clang-format here.
// clang-format off

#include <string>

namespace d88test {

// "       -d  : ディレクトリを作成しない\n": -d: do not create folders.
inline const std::string kUsageNoFoldersLine =
    "       -d  : \x83" "f\x83" "B\x83\x8C\x83N\x83g\x83\x8A\x82\xF0\x8D\xEC\x90\xAC\x82\xB5"
    "\x82\xC8\x82\xA2\n";

// The lines both tools end their usage with: "-l: only show the listing;
// create no files", "-o: choose the output folder", "-u: names and messages
// in UTF-8".
inline const std::string kUsageSharedLines =
    "       -l  : \x88\xEA\x97\x97\x82\xF0\x95\\\x8E\xA6\x82\xB7\x82\xE9\x82\xBE\x82\xAF\x82\xC5"
    "\x81" "A\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x8D\xEC\x90\xAC\x82\xB5\x82\xC8\x82\xA2\n"
    "       -o  : \x8Fo\x97\xCD\x90\xE6\x82\xCC\x83" "f\x83" "B\x83\x8C\x83N\x83g\x83\x8A\x82\xF0"
    "\x8Ew\x92\xE8\x82\xB7\x82\xE9 (-o DIR)\n"
    "       -u  : \x83t\x83@\x83" "C\x83\x8B\x96\xBC\x82\xC6\x83\x81\x83" "b\x83Z\x81[\x83W\x82\xF0"
    " UTF-8 \x82\xC9\x82\xB7\x82\xE9\n";

// The last line of both usages: "-j: print the listing as JSON Lines".
inline const std::string kUsageJsonLinesLine =
    "       -j  : \x88\xEA\x97\x97\x82\xF0 JSON Lines \x82\xC5\x8Fo\x97\xCD\x82\xB7\x82\xE9\n";

// d88ts's usage: the -d line, then "-s: cut files out in whole sectors
// without looking at the file size", "-h: do not cut off the ADPCM header of
// PCM*.DAT", then the shared lines.
inline std::string TsUsage(const std::string& argv0) {
  return "Usage: " + argv0 + " [d88file] [-d][-s][-h]\n" + kUsageNoFoldersLine +
         "       -s  : \x83t\x83@\x83" "C\x83\x8B\x83T\x83" "C\x83Y\x82\xF0\x8EQ\x8F\xC6\x82\xB9"
         "\x82\xB8\x81" "A\x83Z\x83N\x83^\x92P\x88\xCA\x82\xC9\x90\xD8\x82\xE8\x8Fo\x82\xB7\n"
         "       -h  : PCM*.DAT\x82\xCC" "ADPCM\x83w\x83" "b\x83_\x82\xF0\x90\xD8\x82\xE8\x97\x8E"
         "\x82\xC6\x82\xB3\x82\xC8\x82\xA2\n" +
         kUsageSharedLines + kUsageJsonLinesLine;
}

// d88cpm's usage: the -d line, the shared lines to -u, then "-f: name the
// CP/M disk format (-f NAME)" and "-x: make file sizes exact, as recorded",
// then -j.
inline std::string CpmUsage(const std::string& argv0) {
  return "Usage: " + argv0 + " [d88file] [-d]\n" + kUsageNoFoldersLine + kUsageSharedLines +
         "       -f  : CP/M \x82\xCC\x83" "f\x83" "B\x83X\x83N\x8C`\x8E\xAE\x82\xF0\x8Ew\x92\xE8"
         "\x82\xB7\x82\xE9 (-f NAME)\n"
         "       -x  : \x83t\x83@\x83" "C\x83\x8B\x83T\x83" "C\x83Y\x82\xF0\x8BL\x98^\x82\xC7"
         "\x82\xA8\x82\xE8\x90\xB3\x8Am\x82\xC9\x82\xB7\x82\xE9\n" +
         kUsageJsonLinesLine;
}

// d88fat's usage: the -d line, the shared lines, -j.
inline std::string FatUsage(const std::string& argv0) {
  return "Usage: " + argv0 + " [d88file] [-d]\n" + kUsageNoFoldersLine + kUsageSharedLines +
         kUsageJsonLinesLine;
}

// "ディスク <n> 枚目のファイルがディスクの容量を超えています.\n": the files of
// disk n (counted from 1) exceed what the disk holds.
inline std::string FilesExceedDisk(int diskNumber) {
  return "\x83" "f\x83" "B\x83X\x83N " + std::to_string(diskNumber) +
         " \x96\x87\x96\xDA\x82\xCC\x83t\x83@\x83" "C\x83\x8B\x82\xAA\x83" "f\x83" "B\x83X\x83N\x82\xCC"
         "\x97" "e\x97\xCA\x82\xF0\x92\xB4\x82\xA6\x82\xC4\x82\xA2\x82\xDC\x82\xB7.\n";
}

// "ファイルをオープンできません\n": the file cannot be opened.
inline const std::string kOpenFailed =
    "\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x83I\x81[\x83v\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82"
    "\xF1\n";

// "D88 形式のファイルではありません.\n": the file is not in the D88 format.
inline const std::string kNotD88 =
    "D88 \x8C`\x8E\xAE\x82\xCC\x83t\x83@\x83" "C\x83\x8B\x82\xC5\x82\xCD\x82\xA0\x82\xE8\x82\xDC"
    "\x82\xB9\x82\xF1.\n";

// "ディスクが見つかりません.\n": no disk found.
inline const std::string kNoDisk =
    "\x83" "f\x83" "B\x83X\x83N\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1.\n";

// "ディスク <n> 枚目のファイルがディスクの容量を超えています.\n": the files of
// disk number n (counted from 1) exceed what the disk holds.
inline std::string CapacityExceeded(int diskNumber) {
  return "\x83" "f\x83" "B\x83X\x83N " + std::to_string(diskNumber) +
         " \x96\x87\x96\xDA\x82\xCC\x83t\x83@\x83" "C\x83\x8B\x82\xAA\x83" "f\x83" "B\x83X\x83N"
         "\x82\xCC\x97" "e\x97\xCA\x82\xF0\x92\xB4\x82\xA6\x82\xC4\x82\xA2\x82\xDC\x82\xB7.\n";
}

// "ディスク <n> 枚目は読めるファイルシステムがありません.\n": disk number n
// holds no file system the tools read (d88x).
inline std::string NoFileSystem(int diskNumber) {
  return "\x83" "f\x83" "B\x83X\x83N " + std::to_string(diskNumber) +
         " \x96\x87\x96\xDA\x82\xCD\x93\xC7\x82\xDF\x82\xE9\x83t\x83@\x83" "C\x83\x8B\x83V\x83X"
         "\x83" "e\x83\x80\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1.\n";
}

// "標準出力への書き込みに失敗しました.\n": writing to standard output failed.
inline const std::string kStdoutFailed =
    "\x95W\x8F\x80\x8Fo\x97\xCD\x82\xD6\x82\xCC\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8"
    "\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD.\n";

// "ディスク <n> 枚目のディレクトリの読み込みに失敗しました.\n": reading the
// directory of disk number n (counted from 1) failed.
inline std::string DirectoryFailed(const std::string& diskNumber) {
  return "\x83" "f\x83" "B\x83X\x83N " + diskNumber +
         " \x96\x87\x96\xDA\x82\xCC\x83" "f\x83" "B\x83\x8C\x83N\x83g\x83\x8A\x82\xCC\x93\xC7\x82"
         "\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD.\n";
}
inline std::string DirectoryFailed(int diskNumber) {
  return DirectoryFailed(std::to_string(diskNumber));
}

// "ディレクトリ <folder> を作成できません.\n": the folder cannot be created.
inline std::string FolderFailed(const std::string& folder) {
  return "\x83" "f\x83" "B\x83\x8C\x83N\x83g\x83\x8A " + folder +
         " \x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1.\n";
}

// "ファイル <name> の書き込みに失敗しました.\n": writing the file failed.
inline std::string WriteFailed(const std::string& name) {
  return "\x83t\x83@\x83" "C\x83\x8B " + name +
         " \x82\xCC\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5"
         "\x82\xBD.\n";
}

// "ファイル <name> の読み込みに失敗しました.\n": reading the file failed.
inline std::string ReadFailed(const std::string& name) {
  return "\x83t\x83@\x83" "C\x83\x8B " + name +
         " \x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5"
         "\x82\xBD.\n";
}

namespace utf8 {

inline const std::string kUsageNoFoldersLine = "       -d  : ディレクトリを作成しない\n";
inline const std::string kUsageSharedLines =
    "       -l  : 一覧を表示するだけで、ファイルを作成しない\n"
    "       -o  : 出力先のディレクトリを指定する (-o DIR)\n"
    "       -u  : ファイル名とメッセージを UTF-8 にする\n";
inline const std::string kUsageJsonLinesLine = "       -j  : 一覧を JSON Lines で出力する\n";

inline std::string TsUsage(const std::string& argv0) {
  return "Usage: " + argv0 + " [d88file] [-d][-s][-h]\n" + kUsageNoFoldersLine +
         "       -s  : ファイルサイズを参照せず、セクタ単位に切り出す\n"
         "       -h  : PCM*.DATのADPCMヘッダを切り落とさない\n" +
         kUsageSharedLines + kUsageJsonLinesLine;
}
inline std::string CpmUsage(const std::string& argv0) {
  return "Usage: " + argv0 + " [d88file] [-d]\n" + kUsageNoFoldersLine + kUsageSharedLines +
         "       -f  : CP/M のディスク形式を指定する (-f NAME)\n"
         "       -x  : ファイルサイズを記録どおり正確にする\n" +
         kUsageJsonLinesLine;
}
inline std::string FatUsage(const std::string& argv0) {
  return "Usage: " + argv0 + " [d88file] [-d]\n" + kUsageNoFoldersLine + kUsageSharedLines +
         kUsageJsonLinesLine;
}
inline std::string FilesExceedDisk(int diskNumber) {
  return "ディスク " + std::to_string(diskNumber) + " 枚目のファイルがディスクの容量を超えています.\n";
}
inline const std::string kOpenFailed = "ファイルをオープンできません\n";
inline const std::string kNoDisk = "ディスクが見つかりません.\n";
inline const std::string kNotD88 = "D88 形式のファイルではありません.\n";
inline const std::string kStdoutFailed = "標準出力への書き込みに失敗しました.\n";
inline std::string DirectoryFailed(int diskNumber) {
  return "ディスク " + std::to_string(diskNumber) + " 枚目のディレクトリの読み込みに失敗しました.\n";
}
inline std::string FolderFailed(const std::string& folder) {
  return "ディレクトリ " + folder + " を作成できません.\n";
}
inline std::string WriteFailed(const std::string& name) {
  return "ファイル " + name + " の書き込みに失敗しました.\n";
}
inline std::string ReadFailed(const std::string& name) {
  return "ファイル " + name + " の読み込みに失敗しました.\n";
}

}  // namespace utf8

}  // namespace d88test

// clang-format on

#endif  // TESTS_SUPPORT_EXPECTED_TEXTS_H_
