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

const TAG_STOP = /["'>]/g;

// Offset just past the ">" of the tag that starts at `lt` (quoted attribute values skipped).
function tagEnd(text, lt) {
  TAG_STOP.lastIndex = lt + 1;
  for (;;) {
    const found = TAG_STOP.exec(text);
    if (!found) break;
    if (found[0] === '>') return found.index + 1;
    const close = text.indexOf(found[0], found.index + 1);
    if (close < 0) break;
    TAG_STOP.lastIndex = close + 1;
  }
  throw new Error('svg: unterminated tag');
}

function tagName(text, lt) {
  const m = /^<([A-Za-z_][\w:.-]*)/.exec(text.slice(lt, lt + 64));
  return m ? m[1] : '';
}

const REF = /(?:href="#|url\(#)([^")]+)/g;

function referencedIds(fragment) {
  return Array.from(fragment.matchAll(REF), (m) => m[1]);
}

// The children of a <defs> element as [{id, text, refs}], refs: the ids the child refers to.
function defsChildren(text, item) {
  const inner = text.slice(tagEnd(text, item.start), text.lastIndexOf('</', item.end));
  const wrapped = `<svg>${inner}</svg>`;
  return topLevelElements(wrapped).map((child) => {
    const fragment = wrapped.slice(child.start, child.end);
    const m = /\sid="([^"]*)"/.exec(fragment.slice(0, tagEnd(fragment, 0)));
    return { id: m ? m[1] : null, text: fragment, refs: referencedIds(fragment) };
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
  const byId = new Map();  // id -> the definition children of that id
  const always = [];  // the ids that children without an id of their own refer to
  for (const item of shared) {
    if (item.name === 'defs') {
      const open = svg.slice(item.start, tagEnd(svg, item.start));
      const children = defsChildren(svg, item);
      for (const c of children) {
        if (c.id === null) always.push(...c.refs);
        else if (byId.has(c.id)) byId.get(c.id).push(c);
        else byId.set(c.id, [c]);
      }
      definitions.push({ open, children });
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
    // The ids the page refers to, and those the definitions it wants refer to in turn.
    const wanted = new Set();
    const pending = [...referencedIds(body), ...always];
    while (pending.length) {
      const id = pending.pop();
      if (wanted.has(id)) continue;
      wanted.add(id);
      for (const c of byId.get(id) ?? []) pending.push(...c.refs);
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
