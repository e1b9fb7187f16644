// The tools' messages as the page shows them: each a code, the disk it is
// about (its index, counted as the folders are, from 0; null for none) and
// its values, so that the page words it in its own language. The code and
// the disk are the -j listing's own; only the name a message gives is taken
// from its text, by the code's wording.
const NAMED = {
  // ファイル NAME の読み込みに失敗しました. / の書き込みに失敗しました.
  fileRead: /^ファイル (.*) の/,
  fileWrite: /^ファイル (.*) の/,
  // ディレクトリ NAME を作成できません.
  folderMake: /^ディレクトリ (.*) を/,
  // ディスク形式 NAME が見つかりません. / は使用できません.
  formatUnknown: /^ディスク形式 (.*) (?:が|は)/,
  formatUnusable: /^ディスク形式 (.*) (?:が|は)/,
  // ファイル NAME は大きすぎるため読み飛ばします.
  diskdefsTooLarge: /^ファイル (.*) は/,
};

// listing: {messages: [{code, disk, text}, ...]}, the -j listing's message
// objects in their order. Gives [{code, disk, values, text}], the text
// without its line end.
export function messagesOf(listing) {
  return listing.messages.map(({code, disk, text}) => {
    const line = String(text).replace(/\r?\n$/, '');
    const pattern = NAMED[code];
    const match = pattern ? pattern.exec(line) : null;
    return {
      code: String(code),
      disk: typeof disk === 'number' ? disk : null,
      values: match ? {name: match[1]} : {},
      text: line,
    };
  });
}
