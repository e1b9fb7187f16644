// Console texts shared by d88ts and d88cpm.
//
// The Japanese texts are code page 932 (Shift_JIS) bytes, as the tools have
// always written them; with -u they are converted to UTF-8 on the way out.
// A hex escape swallows every hex digit that follows it, so a literal that
// continues with a hex digit is split: "\x83" "C".
#ifndef D88FRONTEND_MESSAGES_H_
#define D88FRONTEND_MESSAGES_H_

// The byte strings keep their pieces on one line where they fit, as they
// read best against the texts they spell: no layout by clang-format here.
// clang-format off

namespace d88 {

// "ファイルをオープンできません\n": the file cannot be opened.
inline constexpr char kOpenFailedText[] =
    "\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x83I\x81[\x83v\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82"
    "\xF1\n";

// "D88 形式のファイルではありません.\n": the file is not in the D88 format.
inline constexpr char kNotD88Text[] =
    "D88 \x8C`\x8E\xAE\x82\xCC\x83t\x83@\x83" "C\x83\x8B\x82\xC5\x82\xCD\x82\xA0\x82\xE8\x82\xDC"
    "\x82\xB9\x82\xF1.\n";

// "ディスクが見つかりません.\n": no disk found in the image.
inline constexpr char kNoDiskText[] =
    "\x83" "f\x83" "B\x83X\x83N\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1.\n";

// "ディスク %d 枚目のディレクトリの読み込みに失敗しました.\n": reading the
// directory of disk number %d (counted from 1) failed.
inline constexpr char kDirectoryReadFailedFormat[] =
    "\x83" "f\x83" "B\x83X\x83N %d \x96\x87\x96\xDA\x82\xCC\x83" "f\x83" "B\x83\x8C\x83N\x83g\x83"
    "\x8A\x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82"
    "\xBD.\n";

// "ディスク %d 枚目のファイルがディスクの容量を超えています.\n": the files of
// disk number %d (counted from 1) exceed what the disk holds: what is past
// twice its capacity is left out.
inline constexpr char kDiskCapacityExceededFormat[] =
    "\x83" "f\x83" "B\x83X\x83N %d \x96\x87\x96\xDA\x82\xCC\x83t\x83@\x83" "C\x83\x8B\x82\xAA\x83"
    "f\x83" "B\x83X\x83N\x82\xCC\x97" "e\x97\xCA\x82\xF0\x92\xB4\x82\xA6\x82\xC4\x82\xA2\x82\xDC"
    "\x82\xB7.\n";

// "ディレクトリ %s を作成できません.\n": the folder %s cannot be created.
inline constexpr char kFolderFailedFormat[] =
    "\x83" "f\x83" "B\x83\x8C\x83N\x83g\x83\x8A %s \x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC"
    "\x82\xB9\x82\xF1.\n";

// "ファイル %s の書き込みに失敗しました.\n": writing file %s failed.
inline constexpr char kWriteFailedFormat[] =
    "\x83t\x83@\x83" "C\x83\x8B %s \x82\xCC\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94s\x82"
    "\xB5\x82\xDC\x82\xB5\x82\xBD.\n";

// "ファイル %s の読み込みに失敗しました.\n": reading file %s failed.
inline constexpr char kReadFailedFormat[] =
    "\x83t\x83@\x83" "C\x83\x8B %s \x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94s\x82"
    "\xB5\x82\xDC\x82\xB5\x82\xBD.\n";

// "ディスク %d 枚目は読めるファイルシステムがありません.\n": disk number %d
// (counted from 1) holds no file system these tools read (d88x).
inline constexpr char kNoFileSystemFormat[] =
    "\x83" "f\x83" "B\x83X\x83N %d \x96\x87\x96\xDA\x82\xCD\x93\xC7\x82\xDF\x82\xE9\x83t"
    "\x83@\x83" "C\x83\x8B\x83V\x83X\x83" "e\x83\x80\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9"
    "\x82\xF1.\n";

// "標準出力への書き込みに失敗しました.\n": writing to standard output failed.
inline constexpr char kStdoutFailedText[] =
    "\x95W\x8F\x80\x8Fo\x97\xCD\x82\xD6\x82\xCC\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94s"
    "\x82\xB5\x82\xDC\x82\xB5\x82\xBD.\n";

// "       -d  : ディレクトリを作成しない\n": -d: do not create folders.
inline constexpr char kUsageNoFoldersLine[] =
    "       -d  : \x83" "f\x83" "B\x83\x8C\x83N\x83g\x83\x8A\x82\xF0\x8D\xEC\x90\xAC\x82\xB5\x82\xC8"
    "\x82\xA2\n";

// "       -l  : 一覧を表示するだけで、ファイルを作成しない\n": -l: only show
// the listing; create no files.
inline constexpr char kUsageListOnlyLine[] =
    "       -l  : \x88\xEA\x97\x97\x82\xF0\x95\\\x8E\xA6\x82\xB7\x82\xE9\x82\xBE\x82\xAF\x82\xC5\x81"
    "A\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x8D\xEC\x90\xAC\x82\xB5\x82\xC8\x82\xA2\n";

// "       -o  : 出力先のディレクトリを指定する (-o DIR)\n": -o: choose the
// output folder.
inline constexpr char kUsageOutputFolderLine[] =
    "       -o  : \x8Fo\x97\xCD\x90\xE6\x82\xCC\x83" "f\x83" "B\x83\x8C\x83N\x83g\x83\x8A\x82\xF0\x8Ew"
    "\x92\xE8\x82\xB7\x82\xE9 (-o DIR)\n";

// "       -u  : ファイル名とメッセージを UTF-8 にする\n": -u: names and
// messages in UTF-8.
inline constexpr char kUsageUtf8Line[] =
    "       -u  : \x83t\x83@\x83" "C\x83\x8B\x96\xBC\x82\xC6\x83\x81\x83" "b\x83Z\x81[\x83W\x82\xF0 "
    "UTF-8 \x82\xC9\x82\xB7\x82\xE9\n";

// "       -j  : 一覧を JSON Lines で出力する\n": -j: print the listing as JSON
// Lines.
inline constexpr char kUsageJsonLinesLine[] =
    "       -j  : \x88\xEA\x97\x97\x82\xF0 JSON Lines \x82\xC5\x8Fo\x97\xCD\x82\xB7\x82\xE9\n";

}  // namespace d88

// clang-format on

#endif  // D88FRONTEND_MESSAGES_H_
