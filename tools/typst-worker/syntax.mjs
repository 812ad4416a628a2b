// Syntax checks of Typst markup with the formatter's parser. A trap of the formatter's instance
// is no verdict on the text: it goes on to the caller.
import { isTrap } from './wasm.mjs';

function quotedEnd(dump, start) {
  for (let i = start + 1; i < dump.length; i++) {
    if (dump[i] === '\\') i++;
    else if (dump[i] === '"') return i + 1;
  }
  return -1;
}

// The syntax errors of a text, in tree order, read from the parser's tree dump (one node per
// line; an error leaf reads `Error: "<text>" (<message>),`).
export function syntaxErrors(typstyle, text) {
  const dump = typstyle.parse(text);
  const errors = [];
  const marker = 'Error: "';
  for (let at = dump.indexOf(marker); at >= 0; at = dump.indexOf(marker, at + 1)) {
    const lineStart = dump.lastIndexOf('\n', at) + 1;
    if (dump.slice(lineStart, at).trim() !== '') continue;
    const after = quotedEnd(dump, at + marker.length - 1);
    if (after < 0 || !dump.startsWith(' (', after)) continue;
    let lineEnd = dump.indexOf('\n', after);
    if (lineEnd < 0) lineEnd = dump.length;
    const close = dump.lastIndexOf(')', lineEnd);
    if (close > after + 2) errors.push(dump.slice(after + 2, close));
  }
  return errors;
}

// Formats the text; the formatter refuses text with syntax errors, which then stays as it was,
// with its errors.
export function formatOrErrors(typstyle, text, config) {
  try {
    return { text: typstyle.format(text, config), formatted: true, errors: [] };
  } catch (e) {
    if (isTrap(e)) throw e;
    return { text, formatted: false, errors: syntaxErrors(typstyle, text) };
  }
}

// The kinds of the top-level nodes of a text parsed as markup, read from the tree dump (the
// root's children stand indented by two spaces).
export function topLevelKinds(typstyle, text) {
  const kinds = [];
  for (const line of typstyle.parse(text).split('\n')) {
    const found = /^  ([A-Za-z]+):/.exec(line);
    if (found) kinds.push(found[1]);
  }
  return kinds;
}
