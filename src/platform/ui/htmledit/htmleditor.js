// The editor's own code; runs in its own world, never in the document's.
(function () {
  'use strict';
  const lq = {};
  window.lq = lq;

  new QWebChannel(qt.webChannelTransport, function (channel) {
    lq.host = channel.objects.host;
  });
  let pending = false;
  function changed() {
    if (pending || !lq.host) return;
    pending = true;
    // A microtask: timers do not run while the document's own scripts are off.
    Promise.resolve().then(function () { pending = false; lq.host.displayChanged(); });
  }
  document.addEventListener('selectionchange', changed);
  document.addEventListener('input', changed);
  document.addEventListener('keyup', changed);
  document.addEventListener('mouseup', changed);
  // Nothing is dropped or pasted as a file into the document.
  document.addEventListener('drop', function (e) {
    if (e.dataTransfer && e.dataTransfer.files && e.dataTransfer.files.length) e.preventDefault();
  }, true);

  lq.serialize = function () {
    // A line break only before the root element: anything after it would move
    // into the body when loaded again.
    let out = '';
    let rootSeen = false;
    for (const n of document.childNodes) {
      if (out && !rootSeen) out += '\n';
      if (n === document.documentElement) rootSeen = true;
      if (n.nodeType === 10) {
        let s = '<!DOCTYPE ' + n.name;
        if (n.publicId) s += ' PUBLIC "' + n.publicId + '"';
        if (n.systemId) s += (n.publicId ? '' : ' SYSTEM') + ' "' + n.systemId + '"';
        out += s + '>';
      } else if (n.nodeType === 8) {
        out += '<!--' + n.data + '-->';
      } else if (n.nodeType === 1) {
        out += n.outerHTML;
      }
    }
    return out;
  };

  // Tab in a table cell moves to the next cell (a new row after the last), Shift+Tab back.
  document.addEventListener('keydown', function (e) {
    if (e.key !== 'Tab' || e.ctrlKey || e.altKey || e.metaKey || document.designMode !== 'on') return;
    const c = cell();
    if (!c) return;
    e.preventDefault();
    const table = c.parentElement.closest('table');
    const cells = [];
    for (const r of table.rows) for (const k of r.cells) cells.push(k);
    const at = cells.indexOf(c);
    if (e.shiftKey) {
      if (at > 0) caretIn(cells[at - 1]);
    } else if (at + 1 < cells.length) {
      caretIn(cells[at + 1]);
    } else {
      const last = c.parentElement;
      const r = document.createElement('tr');
      for (const k of last.cells) r.appendChild(newCell(k));
      last.after(r);
      caretIn(r.cells[0]);
    }
    changed();
  }, true);

  lq.writeDocument = function (html) {
    document.open();
    document.write(html);
    document.close();
    return true;
  };

  lq.setEditable = function (on) {
    document.designMode = on ? 'on' : 'off';
    try { document.execCommand('styleWithCSS', false, false); } catch (e) {}
    return true;
  };

  lq.setViewStyles = function (borders, details) {
    let css = '';
    if (borders)
      css += 'table, td, th { outline: 1px dotted #999; }\n';
    if (details)
      css += 'p, div, h1, h2, h3, h4, h5, h6, pre, address, li, td { outline: 1px dashed #6a8fd0; }\n';
    // An adopted sheet styles the view only; it is never part of the document.
    const sheet = new CSSStyleSheet();
    sheet.replaceSync(css);
    document.adoptedStyleSheets = [sheet];
    return true;
  };

  function selRange() {
    const s = document.getSelection();
    return s && s.rangeCount ? s.getRangeAt(0) : null;
  }
  function firstFamily(f) {
    const first = (f || '').split(',')[0].trim();
    return first.replace(/^["']|["']$/g, '');
  }
  function textNodesIn(range) {
    const out = [];
    if (!range) return out;
    const root = range.commonAncestorContainer;
    if (root.nodeType === 3) return [root];
    const w = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    let n;
    while ((n = w.nextNode())) {
      if (n.data.trim() === '') continue;
      if (range.intersectsNode(n)) out.push(n);
    }
    return out;
  }
  function mixed(prop) {
    const r = selRange();
    if (!r || r.collapsed) return false;
    const seen = new Set();
    for (const t of textNodesIn(r)) {
      const cs = getComputedStyle(t.parentElement);
      seen.add(prop === 'family' ? firstFamily(cs.fontFamily) : cs.fontSize);
      if (seen.size > 1) return true;
    }
    return false;
  }
  function cell() {
    const r = selRange();
    if (!r) return null;
    let n = r.startContainer;
    if (n.nodeType !== 1) n = n.parentElement;
    return n ? n.closest('td, th') : null;
  }

  const names = [
    ['Normal', 'p'], ['Formatted', 'pre'], ['Address', 'address'],
    ['Heading 1', 'h1'], ['Heading 2', 'h2'], ['Heading 3', 'h3'],
    ['Heading 4', 'h4'], ['Heading 5', 'h5'], ['Heading 6', 'h6'],
    ['Paragraph', 'div']
  ];
  const simple = {
    5000: 'bold', 5023: 'italic', 5048: 'underline', 5030: 'insertOrderedList',
    5051: 'insertUnorderedList', 5031: 'outdent', 5018: 'indent', 5025: 'justifyLeft',
    5024: 'justifyCenter', 5026: 'justifyRight'
  };
  const latching = { 5000: 1, 5023: 1, 5048: 1, 5030: 1, 5051: 1, 5025: 1, 5024: 1, 5026: 1 };

  lq.status = function (cmd, readOnly) {
    const r = selRange();
    if (readOnly) return 1;
    if (simple[cmd]) {
      const name = simple[cmd];
      if (!r || !document.queryCommandEnabled(name)) return 1;
      return latching[cmd] && document.queryCommandState(name) ? 7 : 3;
    }
    switch (cmd) {
      case 5013: return r ? (mixed('family') ? 11 : 3) : 1;
      case 5014: return r ? (mixed('size') ? 11 : 3) : 1;
      case 5044: case 5045: case 5046: case 5043: case 5011:
      case 5016: case 5017: case 5022:
        return r ? 3 : 1;
      case 5008: case 5012: return 3;
      case 5019: case 5020: case 5021: case 5005: case 5006: case 5007:
        return cell() ? 3 : 1;
    }
    return 0;
  };

  lq.displayState = function (commands, readOnly) {
    const statuses = commands.map(function (c) { return lq.status(c, readOnly); });
    const nameStatus = lq.status(5013, readOnly);
    const sizeStatus = lq.status(5014, readOnly);
    return {
      statuses: statuses,
      nameStatus: nameStatus,
      name: nameStatus === 3 || nameStatus === 7 ? execute(5013) : '',
      sizeStatus: sizeStatus,
      size: sizeStatus === 3 || sizeStatus === 7 ? execute(5014) : 0
    };
  };

  // Our own changes report themselves: the selection events do not reach an
  // editor without focus.
  lq.exec = function (cmd, param) {
    const r = execute(cmd, param);
    if (cmd !== 5011 && cmd !== 5012 && cmd !== 5013 && cmd !== 5014) changed();
    return r;
  };
  function execute(cmd, param) {
    if (simple[cmd]) return document.execCommand(simple[cmd], false, null);
    switch (cmd) {
      case 5013: return firstFamily(document.queryCommandValue('fontName'));
      case 5014: return parseInt(document.queryCommandValue('fontSize'), 10) || 0;
      case 5044: return document.execCommand('fontName', false, String(param));
      case 5045: return document.execCommand('fontSize', false, String(param));
      case 5046: return document.execCommand('foreColor', false, String(param));
      case 5011: {
        const tag = (document.queryCommandValue('formatBlock') || '').toLowerCase();
        const hit = names.find(function (n) { return n[1] === tag; });
        return hit ? hit[0] : '';
      }
      case 5012: return names.map(function (n) { return n[0]; });
      case 5043: {
        const hit = names.find(function (n) { return n[0] === String(param); });
        return hit ? document.execCommand('formatBlock', false, '<' + hit[1] + '>') : false;
      }
      case 5016: return param ? document.execCommand('createLink', false, String(param)) : false;
      case 5017: return param ? document.execCommand('insertImage', false, String(param)) : false;
      case 5008: return param ? window.find(String(param), false, false, true) : false;
      case 5021: return tableOp('insertRow');
      case 5020: return tableOp('insertCol');
      case 5019: return tableOp('insertCell');
      case 5007: return tableOp('deleteRow');
      case 5006: return tableOp('deleteCol');
      case 5005: return tableOp('deleteCell');
    }
    return false;
  }

  function caretIn(node) {
    const r = document.createRange();
    r.selectNodeContents(node);
    r.collapse(true);
    const s = document.getSelection();
    s.removeAllRanges();
    s.addRange(r);
  }
  function newCell(like) {
    const c = document.createElement(like ? like.tagName.toLowerCase() : 'td');
    if (like) for (const a of like.attributes) if (a.name !== 'id') c.setAttribute(a.name, a.value);
    c.appendChild(document.createElement('br'));
    return c;
  }
  function tableOp(op) {
    const c = cell();
    if (!c) return false;
    const row = c.parentElement;
    const table = row.closest('table');
    const index = Array.prototype.indexOf.call(row.cells, c);
    if (op === 'insertRow') {
      const r = document.createElement('tr');
      for (const k of row.cells) r.appendChild(newCell(k));
      row.after(r);
      caretIn(r.cells[Math.min(index, r.cells.length - 1)]);
    } else if (op === 'insertCol') {
      for (const r of table.rows) {
        const at = r.cells[Math.min(index, r.cells.length - 1)];
        if (at) at.after(newCell(at)); else r.appendChild(newCell(null));
      }
      caretIn(row.cells[index + 1]);
    } else if (op === 'insertCell') {
      const n = newCell(c);
      c.after(n);
      caretIn(n);
    } else if (op === 'deleteRow') {
      const next = row.nextElementSibling || row.previousElementSibling;
      row.remove();
      if (!table.rows.length) table.remove();
      else if (next && next.cells.length) caretIn(next.cells[Math.min(index, next.cells.length - 1)]);
    } else if (op === 'deleteCol') {
      for (const r of Array.from(table.rows)) if (r.cells[index]) r.cells[index].remove();
      for (const r of Array.from(table.rows)) if (!r.cells.length) r.remove();
      if (!table.rows.length) table.remove();
      else if (row.isConnected && row.cells.length) caretIn(row.cells[Math.min(index, row.cells.length - 1)]);
    } else if (op === 'deleteCell') {
      c.remove();
      if (!row.cells.length) row.remove();
      if (!table.rows.length) table.remove();
      else if (row.isConnected && row.cells.length) caretIn(row.cells[Math.min(index, row.cells.length - 1)]);
    }
    changed();
    return true;
  }

  // Attribute texts are read as attributes only, never as markup.
  function attributesOf(tag, text) {
    const doc = new DOMParser().parseFromString('<table><tr><' + tag + ' ' + (text || '') + '></' + tag +
                                                '></tr></table>', 'text/html');
    const el = tag === 'table' ? doc.querySelector('table') : doc.querySelector('td');
    return el ? Array.from(el.attributes).map(function (a) { return [a.name, a.value]; }) : [];
  }
  lq.insertTable = function (rows, cols, tableAttrs, cellAttrs, caption) {
    const t = document.createElement('table');
    const tAttrs = new DOMParser().parseFromString('<table ' + (tableAttrs || '') + '></table>', 'text/html')
                       .querySelector('table');
    if (tAttrs) for (const a of tAttrs.attributes) t.setAttribute(a.name, a.value);
    if (caption) {
      const cap = document.createElement('caption');
      cap.textContent = caption;
      t.appendChild(cap);
    }
    const cAttrs = attributesOf('td', cellAttrs);
    const body = document.createElement('tbody');
    for (let i = 0; i < rows; ++i) {
      const tr = document.createElement('tr');
      for (let j = 0; j < cols; ++j) {
        const td = document.createElement('td');
        for (const a of cAttrs) td.setAttribute(a[0], a[1]);
        td.appendChild(document.createElement('br'));
        tr.appendChild(td);
      }
      body.appendChild(tr);
    }
    t.appendChild(body);
    insertNodes([t]);
    caretIn(t.rows[0].cells[0]);
    changed();
    return true;
  };

  function insertNodes(nodes) {
    let r = selRange();
    if (!r) {
      r = document.createRange();
      r.selectNodeContents(document.body || document.documentElement);
      r.collapse(false);
    }
    r.deleteContents();
    const frag = document.createDocumentFragment();
    for (const n of nodes) frag.appendChild(n);
    const last = frag.lastChild;
    r.insertNode(frag);
    if (last) {
      const after = document.createRange();
      after.setStartAfter(last);
      after.collapse(true);
      const s = document.getSelection();
      s.removeAllRanges();
      s.addRange(after);
    }
  }
  // The fragment goes in by range, so comments and the paragraph stay whole.
  lq.paste = function (html) {
    const r = selRange();
    const context = r ? r.startContainer : document.body;
    const holder = document.createElement('template');
    holder.innerHTML = html;
    insertNodes(Array.from(holder.content.childNodes));
    changed();
    return !!context;
  };

  function locate(text, occurrence) {
    const root = document.body || document.documentElement;
    const w = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    let n, seen = 0;
    while ((n = w.nextNode())) {
      let from = 0, at;
      while ((at = n.data.indexOf(text, from)) >= 0) {
        if (seen++ === occurrence) return [n, at];
        from = at + 1;
      }
    }
    return null;
  }
  lq.select = function (text, occurrence, mode) {
    const hit = locate(text, occurrence);
    if (!hit) return false;
    const r = document.createRange();
    r.setStart(hit[0], hit[1]);
    r.setEnd(hit[0], hit[1] + text.length);
    if (mode === 'after') r.collapse(false);
    if (mode === 'before') r.collapse(true);
    const s = document.getSelection();
    s.removeAllRanges();
    s.addRange(r);
    changed();
    return true;
  };
  // Sets an attribute the element already carries; false when there is none.
  lq.replaceAttribute = function (selector, name, value) {
    const el = document.querySelector(selector);
    if (!el || !el.hasAttribute(name)) return false;
    el.setAttribute(name, value);
    changed();
    return true;
  };
  lq.selectedText = function () {
    const s = document.getSelection();
    return s ? s.toString() : '';
  };
})();
