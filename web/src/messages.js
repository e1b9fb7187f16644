// The tools' messages as the page shows them: each a code, the disk it is
// about (its index, counted as the folders are, from 0; null for none) and
// its values, so that the page words it in its own language. Today's tools
// give their Japanese text on standard error; a listing that carries codes
// (-j) replaces the matching here and nothing else.
const PATTERNS = [
  // The directory of disk N (counted from 1) could not be read.
  [/^ディスク (\d+) 枚目のディレクトリの読み込みに失敗しました\.$/, 'directoryRead', (m) => ({disk: Number(m[1]) - 1})],
  [/^ファイル (.*) の読み込みに失敗しました\.$/, 'fileRead', (m) => ({name: m[1]})],
  [/^ファイル (.*) の書き込みに失敗しました\.$/, 'fileWrite', (m) => ({name: m[1]})],
  [/^ディレクトリ (.*) を作成できません\.$/, 'folderMake', (m) => ({name: m[1]})],
  [/^ディスク形式 (.*) が見つかりません\.$/, 'formatUnknown', (m) => ({name: m[1]})],
  [/^ディスク形式 (.*) は使用できません\.$/, 'formatUnusable', (m) => ({name: m[1]})],
  [/^ディスクが見つかりません\.$/, 'noDisk', () => ({})],
  [/^D88 形式のファイルではありません\.$/, 'notD88', () => ({})],
];

// listing: {messages: [line, ...], files: [{disk, name, damaged}, ...]}.
// Gives [{code, disk, values, text}]; a file's message is its disk's, the
// disk of the first damaged file of that name not yet given one.
export function messagesOf(listing) {
  const given = new Set();
  return listing.messages.map((text) => {
    for (const [pattern, code, values] of PATTERNS) {
      const match = pattern.exec(text);
      if (!match) continue;
      const found = values(match);
      let disk = found.disk === undefined ? null : found.disk;
      if (code === 'fileRead' || code === 'fileWrite') {
        // A file in folders (d88fat's) is named by its path below the disk's
        // folder.
        const named = (f) => f.name === found.name || (f.path && f.path.endsWith(`/${found.name}`));
        const file = listing.files.find((f) => named(f) && !given.has(f) &&
            (code === 'fileWrite' || f.damaged || f.path === null));
        if (file) {
          given.add(file);
          disk = file.disk;
        }
      }
      return {code, disk, values: found, text};
    }
    return {code: 'other', disk: null, values: {}, text};
  });
}
