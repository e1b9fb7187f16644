// A look inside a file: its first 64 KiB as code page 932 text and as hex.
import {t} from './i18n.js';

export const PEEK_BYTES = 64 * 1024;

const cp932 = new TextDecoder('shift_jis');

export function hexText(bytes) {
  const lines = [];
  for (let at = 0; at < bytes.length; at += 16) {
    const row = bytes.subarray(at, at + 16);
    const hex = Array.from(row, (b) => b.toString(16).padStart(2, '0')).join(' ');
    const ascii = Array.from(row, (b) => (b >= 0x20 && b < 0x7F ? String.fromCharCode(b) : '.')).join('');
    lines.push(`${at.toString(16).padStart(6, '0')}  ${hex.padEnd(47)}  ${ascii}`);
  }
  return lines.join('\n');
}

// Text as the disk's machine would show it: controls but tab and line ends
// as middle dots, a CR LF or a lone CR as a line end.
export function plainText(bytes) {
  return cp932.decode(bytes).replace(/\r\n?/g, '\n').replace(/[\x00-\x08\x0B-\x1F\x7F]/g, '·');
}

let dialog = null;

function build() {
  dialog = document.createElement('dialog');
  dialog.className = 'peek';
  dialog.dataset.peek = '';
  dialog.innerHTML = '<header><h2></h2><div class="tabs" role="tablist"></div>' +
    '<button type="button" class="close"></button></header><p class="note"></p><pre tabindex="0"></pre>';
  const close = dialog.querySelector('.close');
  close.textContent = '×';
  close.title = t('close');
  close.setAttribute('aria-label', t('close'));
  close.addEventListener('click', () => dialog.close());
  dialog.addEventListener('click', (event) => {
    if (event.target === dialog) dialog.close();
  });
  document.body.append(dialog);
}

// Shows name's bytes (a Uint8Array, the whole file).
export function peek(name, bytes) {
  if (!dialog) build();
  const head = bytes.subarray(0, PEEK_BYTES);
  dialog.querySelector('h2').textContent = name;
  dialog.querySelector('.note').textContent = bytes.length > PEEK_BYTES ? t('peekFirst', PEEK_BYTES, bytes.length) : '';
  const pre = dialog.querySelector('pre');
  const tabs = dialog.querySelector('.tabs');
  tabs.textContent = '';
  const views = {text: () => plainText(head), hex: () => hexText(head)};
  const show = (view) => {
    pre.textContent = views[view]();
    pre.dataset.view = view;
    for (const tab of tabs.children) tab.setAttribute('aria-selected', String(tab.dataset.view === view));
  };
  for (const view of Object.keys(views)) {
    const tab = document.createElement('button');
    tab.type = 'button';
    tab.setAttribute('role', 'tab');
    tab.dataset.view = view;
    tab.textContent = t(view === 'text' ? 'peekText' : 'peekHex');
    tab.addEventListener('click', () => show(view));
    tabs.append(tab);
  }
  show('text');
  dialog.showModal();
}
