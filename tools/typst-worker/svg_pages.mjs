// Splits the engine's plain SVG of a whole document (pages stacked top to bottom, shared
// definitions at the end) into one standalone SVG per page.

// The top-level elements of the root <svg>: [{name, start, end}] as offsets into `text`.
function topLevelElements(text) {
  const rootOpen = text.indexOf('<svg');
  if (rootOpen < 0) throw new Error('svg: no root element');
  const rootEnd = tagEnd(text, rootOpen);
  const items = [];
  let depth = 0;
  let current = null;
  let i = rootEnd;
  for (;;) {
    const lt = text.indexOf('<', i);
    if (lt < 0) throw new Error('svg: unterminated document');
    if (text.startsWith('<!--', lt)) {
      const close = text.indexOf('-->', lt + 4);
      if (close < 0) throw new Error('svg: unterminated comment');
      i = close + 3;
      continue;
    }
    if (text.startsWith('<![CDATA[', lt)) {
      const close = text.indexOf(']]>', lt + 9);
      if (close < 0) throw new Error('svg: unterminated CDATA');
      i = close + 3;
      continue;
    }
    const end = tagEnd(text, lt);
    if (text[lt + 1] === '/') {
      if (depth === 0) return items;  // the root's end tag
      depth -= 1;
      if (depth === 0) {
        current.end = end;
        items.push(current);
        current = null;
      }
    } else {
      const selfClosing = text[end - 2] === '/';
      if (depth === 0) current = { name: tagName(text, lt), start: lt, end };
      if (selfClosing) {
        if (depth === 0) {
          items.push(current);
          current = null;
        }
      } else {
        depth += 1;
      }
    }
    i = end;
  }
}

// Offset just past the ">" of the tag that starts at `lt` (quoted attribute values skipped).
function tagEnd(text, lt) {
  let quote = null;
  for (let i = lt + 1; i < text.length; i++) {
    const ch = text[i];
    if (quote) {
      if (ch === quote) quote = null;
    } else if (ch === '"' || ch === "'") {
      quote = ch;
    } else if (ch === '>') {
      return i + 1;
    }
  }
  throw new Error('svg: unterminated tag');
}

function tagName(text, lt) {
  const m = /^<([A-Za-z_][\w:.-]*)/.exec(text.slice(lt, lt + 64));
  return m ? m[1] : '';
}

const REF = /(?:href="#|url\(#)([^")]+)/g;

function referencedIds(fragment, into) {
  for (const m of fragment.matchAll(REF)) into.add(m[1]);
}

// The children of a <defs> element as [{id, text}].
function defsChildren(text, item) {
  const inner = text.slice(tagEnd(text, item.start), text.lastIndexOf('</', item.end));
  const wrapped = `<svg>${inner}</svg>`;
  return topLevelElements(wrapped).map((child) => {
    const fragment = wrapped.slice(child.start, child.end);
    const m = /\sid="([^"]*)"/.exec(fragment.slice(0, tagEnd(fragment, 0)));
    return { id: m ? m[1] : null, text: fragment };
  });
}

function fmt(n) {
  return String(Math.round(n * 1e6) / 1e6);
}

// pages: [{width, height}] in points, in page order.
export function splitPages(svg, pages) {
  const rootOpen = svg.indexOf('<svg');
  const rootTag = svg.slice(rootOpen, tagEnd(svg, rootOpen));
  const items = topLevelElements(svg);
  const groups = [];
  const shared = [];
  let pending = [];
  for (const item of items) {
    if (item.name === 'g') {
      groups.push({ before: pending, group: item });
      pending = [];
    } else if (item.name === 'defs' || item.name === 'style') {
      shared.push(item);
    } else {
      pending.push(item);
    }
  }
  if (groups.length !== pages.length) {
    throw new Error(`svg: ${groups.length} page groups for ${pages.length} pages`);
  }
  const definitions = [];
  for (const item of shared) {
    if (item.name === 'defs') {
      const open = svg.slice(item.start, tagEnd(svg, item.start));
      definitions.push({ open, children: defsChildren(svg, item) });
    } else {
      definitions.push({ text: svg.slice(item.start, item.end) });
    }
  }
  const attrs = rootTag
    .replace(/\sviewBox="[^"]*"/, '')
    .replace(/\swidth="[^"]*"/, '')
    .replace(/\sheight="[^"]*"/, '')
    .replace(/^<svg/, '')
    .replace(/>$/, '');
  return groups.map(({ before, group }, index) => {
    const { width, height } = pages[index];
    const groupText = svg.slice(group.start, group.end);
    const groupOpen = svg.slice(group.start, tagEnd(svg, group.start));
    const body =
      before.map((b) => svg.slice(b.start, b.end)).join('\n') +
      (before.length ? '\n' : '') +
      groupOpen.replace(/\stransform="matrix\(1 0 0 1 0 [^"]*\)"/, '') +
      groupText.slice(groupOpen.length);
    const wanted = new Set();
    referencedIds(body, wanted);
    // Definitions may refer to others: grow the wanted set until it is stable.
    for (;;) {
      const size = wanted.size;
      for (const def of definitions) {
        if (def.children === undefined) continue;
        for (const c of def.children) if (c.id === null || wanted.has(c.id)) referencedIds(c.text, wanted);
      }
      if (wanted.size === size) break;
    }
    const defsOut = [];
    for (const def of definitions) {
      if (def.children === undefined) {
        defsOut.push(def.text);
        continue;
      }
      const kept = def.children.filter((c) => c.id === null || wanted.has(c.id));
      if (kept.length) defsOut.push(`${def.open}\n${kept.map((c) => c.text).join('\n')}\n</defs>`);
    }
    return (
      `<svg${attrs.replace(/^\s*/, ' ')} viewBox="0 0 ${fmt(width)} ${fmt(height)}" ` +
      `width="${fmt(width)}pt" height="${fmt(height)}pt">\n${body}\n${defsOut.join('\n')}\n</svg>`
    );
  });
}
