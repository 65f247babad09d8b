/*
 * Adds a caret to the read-only page preview. A script injected at document-ready into the
 * application's own world installs window.lqCaret. That script turns clicks and arrow moves into a
 * place under <body>: a path of child slots, where a run of adjacent text nodes counts as one
 * slot, plus an offset. It also draws a blinking marker in a shadow tree hung outside <body>. The
 * view filters mouse releases and arrow keys on the engine's drawing surface, asks the script to
 * put or move the caret, and turns each answer into caretMoved. putCaret, markCaret and hideCaret
 * drive the script the other way and emit nothing. Each new load drops the caret and emits
 * caretLost.
 */
#include "formdesign/ui/pagecaretview.h"
#include "platform/ui/htmledit/pagescript.h"

#include <QChildEvent>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <memory>

namespace formdesign {

namespace {

// The caret as a place in the tree under <body>: a run of adjacent text nodes is
// one slot, as the source parser counts them. The marker lives outside <body>,
// in a shadow tree, so it changes neither the places nor the page's look.
const char kCaretJs[] = R"LQJS(
(function () {
  'use strict';
  if (window.lqCaret) return;
  const isText = n => !!n && (n.nodeType === 3 || n.nodeType === 4);
  function slots(parent) {
    const out = [];
    let lastText = false;
    for (const c of parent.childNodes) {
      if (isText(c) && lastText) out[out.length - 1].push(c); else out.push([c]);
      lastText = isText(c);
    }
    return out;
  }
  function slotOf(node) {
    return slots(node.parentNode).findIndex(g => g.includes(node));
  }
  function pathTo(node) {
    const path = [];
    let n = node;
    while (n && n !== document.body) {
      if (!n.parentNode) return null;
      path.unshift(slotOf(n));
      n = n.parentNode;
    }
    return n === document.body ? path : null;
  }
  function describe(container, offset) {
    if (isText(container)) {
      const path = pathTo(container);
      if (!path) return { inBody: false };
      const run = slots(container.parentNode).find(g => g.includes(container));
      let at = offset;
      for (const t of run) { if (t === container) break; at += t.data.length; }
      const text = run.map(t => t.data).join('');
      return { inBody: true, path: path, text: true, offset: at, before: text.substring(Math.max(0, at - 64), at) };
    }
    const kids = container.childNodes;
    if (offset > 0 && isText(kids[offset - 1])) return describe(kids[offset - 1], kids[offset - 1].data.length);
    if (offset < kids.length && isText(kids[offset])) return describe(kids[offset], 0);
    const path = pathTo(container);
    if (!path) return { inBody: false };
    const slot = offset < kids.length ? slotOf(kids[offset]) : slots(container).length;
    return { inBody: true, path: path, text: false, offset: slot, before: '' };
  }
  let range = null;
  let colour = '#5e5c64';
  let host = null;
  let parts = null;
  function marker() {
    if (host && host.isConnected) return parts;
    host = document.createElement('lq-form-marker');
    const root = host.attachShadow({ mode: 'open' }); // the page's scripts do not run
    root.innerHTML = '<style>' +
      '.bar { position: absolute; left: -1px; top: 0; width: 3px; background: var(--c); animation: b 1s steps(1) infinite; }' +
      '.tag { position: absolute; left: -1px; bottom: 100%; margin-bottom: 2px; white-space: nowrap;' +
      ' font: bold 11px sans-serif; color: #fff; background: var(--c); padding: 1px 5px; border-radius: 3px 3px 3px 0; }' +
      '.tag:empty { display: none; } @keyframes b { 50% { opacity: 0.25; } }</style><div class="bar"></div><div class="tag"></div>';
    parts = { bar: root.querySelector('.bar'), tag: root.querySelector('.tag') };
    document.documentElement.appendChild(host);
    return parts;
  }
  function rectOf(r) {
    const found = placeRect(r);
    if (found.left || found.top || found.height) return found;
    // Nothing drawn there (text inside a text box): the box itself.
    const c = isText(r.startContainer) ? r.startContainer.parentNode : r.startContainer;
    const b = c.getBoundingClientRect();
    return { left: b.left + 2, top: b.top + 2, height: Math.min(b.height - 4, 20) };
  }
  function placeRect(r) {
    const rects = r.getClientRects();
    if (rects.length) return rects[rects.length - 1];
    const c = r.startContainer, o = r.startOffset;
    const box = n => { const x = document.createRange(); x.selectNode(n); return x.getBoundingClientRect(); };
    if (!isText(c)) {
      const next = c.childNodes[o], prev = c.childNodes[o - 1];
      if (next) { const b = box(next); return { left: b.left, top: b.top, height: b.height }; }
      if (prev) { const b = box(prev); return { left: b.right, top: b.top, height: b.height }; }
      const b = c.getBoundingClientRect();
      return { left: b.left, top: b.top, height: b.height };
    }
    return r.getBoundingClientRect();
  }
  function draw() {
    const p = marker();
    const rect = rectOf(range);
    const height = Math.max(14, Math.min(rect.height || 16, 200));
    // Whatever the page's own style says of such elements, the marker stands at the caret.
    host.style.cssText = 'position: absolute !important; display: block !important; margin: 0 !important;' +
      'padding: 0 !important; border: 0 !important; width: 0 !important; height: 0 !important;' +
      'visibility: visible !important; opacity: 1 !important; transform: none !important;' +
      'z-index: 2147483647 !important; pointer-events: none !important; --c: ' + colour + ';' +
      'left: ' + (rect.left + window.scrollX) + 'px !important; top: ' + (rect.top + window.scrollY) + 'px !important;';
    p.bar.style.height = height + 'px';
    const pageLeft = rect.left + window.scrollX, pageTop = rect.top + window.scrollY;
    host.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    // Near the top of the view the words go below the caret, where they can be read.
    const below = pageTop - window.scrollY < 20;
    p.tag.style.bottom = below ? 'auto' : '100%';
    p.tag.style.top = below ? (height + 2) + 'px' : 'auto';
    // Near the view's right edge the words move left, so they are read whole.
    const left = pageLeft - window.scrollX;
    const room = document.documentElement.clientWidth - left - 2;
    p.tag.style.left = Math.max(-left, Math.min(-1, room - p.tag.offsetWidth)) + 'px';
  }
  function settle(r) {
    range = r;
    colour = '#5e5c64';
    marker().tag.textContent = '';
    const sel = window.getSelection();
    sel.removeAllRanges();
    sel.addRange(range);
    draw();
    return describe(range.startContainer, range.startOffset);
  }
  window.lqCaret = {
    at: function (x, y) {
      // In a text box or a list the caret goes inside it (where the page's own
      // text would be, which refuses it), not beside it.
      const hit = document.elementFromPoint(x, y);
      const box = hit && hit.closest('textarea, select');
      const field = hit && hit.closest('input');
      let r = null;
      if (box) {
        r = document.createRange();
        r.setStart(box, 0);
      } else if (field) {
        // An input box holds no place of the page: beside it, on the side clicked.
        const b = field.getBoundingClientRect();
        r = document.createRange();
        if (x < (b.left + b.right) / 2) r.setStartBefore(field); else r.setStartAfter(field);
      } else {
        r = document.caretRangeFromPoint(x, y);
      }
      if (!r) return null;
      r.collapse(true);
      return settle(r);
    },
    move: function (direction, unit) {
      if (!range) return null;
      const sel = window.getSelection();
      sel.removeAllRanges();
      sel.addRange(range);
      sel.modify('move', direction, unit);
      if (!sel.rangeCount) return null;
      const r = sel.getRangeAt(0).cloneRange();
      r.collapse(true);
      // Past the first or the last place of the body it stays where it was.
      return settle(document.body.contains(r.startContainer) ? r : range);
    },
    put: function (path, inText, offset) {
      let node = document.body;
      for (let i = 0; i < path.length; ++i) {
        const group = slots(node)[path[i]];
        if (!group) return null;
        if (i === path.length - 1 && inText) {
          let left = offset;
          for (const t of group) {
            if (!isText(t)) return null;
            if (left <= t.data.length) {
              const r = document.createRange();
              r.setStart(t, left);
              return settle(r);
            }
            left -= t.data.length;
          }
          return null;
        }
        node = group[0];
      }
      if (inText) return null;
      const s = slots(node);
      if (offset > s.length) return null;
      const r = document.createRange();
      if (offset < s.length) r.setStartBefore(s[offset][0]); else r.setStart(node, node.childNodes.length);
      return settle(r);
    },
    hide: function () {
      if (host) host.remove();
      host = null;
      range = null;
    },
    mark: function (markColour, label) {
      if (!range) return;
      const p = marker();
      colour = markColour;
      p.tag.textContent = label;
      draw();
    },
  };
  // The page reflows when the view's width changes (the source shown beside it): the
  // marker goes with its place.
  window.addEventListener('resize', function () { if (range && host && host.isConnected) draw(); });
})();
)LQJS";

// Quotes text as a JavaScript string literal. It serializes a one-element JSON array and cuts off
// the brackets, so a"b becomes "a\"b", quotes included. This way a label with quotes or
// backslashes reaches lqCaret.mark as written.
QString jsString(const QString &text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

} // namespace

PageCaretView::PageCaretView(QWidget *parent) : PagePreview(parent)
{
    // The script is kept apart from the page's own JavaScript, which PagePreview switches off. It
    // goes into the main frame only and runs anew at each load's DocumentReady; its window.lqCaret
    // check stops a second install in one document.
    QWebEngineScript caret;
    caret.setName(QStringLiteral("lq-caret"));
    caret.setSourceCode(QString::fromUtf8(kCaretJs));
    caret.setWorldId(QWebEngineScript::ApplicationWorld);
    caret.setInjectionPoint(QWebEngineScript::DocumentReady);
    caret.setRunsOnSubFrames(false);
    page()->scripts().insert(caret);
    // The marker and range belonged to the old document. Listeners learn of this through
    // caretLost, and caretLabel goes back to empty.
    connect(page(), &QWebEnginePage::loadStarted, this, [this] {
        m_hasCaret = false;
        m_label.clear();
        Q_EMIT caretLost();
    });
    // The drawing surface may first exist, or be replaced, only once a page has loaded, so the
    // filter is checked again after every load.
    connect(page(), &QWebEnginePage::loadFinished, this, &PageCaretView::watchSurface);
    setFocusPolicy(Qt::StrongFocus);
}

// Moves the event filter to the engine's current surface. It does nothing while there is no
// surface or the surface is unchanged, and it unhooks the old surface first, so only one surface
// is filtered at a time.
void PageCaretView::watchSurface()
{
    // The engine draws into a child widget of its own, made with the first page.
    QWidget *surface = focusProxy();
    if (!surface || surface == m_surface)
        return;
    if (m_surface)
        m_surface->removeEventFilter(this);
    m_surface = surface;
    m_surface->installEventFilter(this);
}

void PageCaretView::run(const QString &script)
{
    // The answer arrives later. The QPointer makes the callback do nothing if the view has been
    // deleted by then.
    QPointer<PageCaretView> self(this);
    page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [self](const QVariant &v) {
        // A null answer emits nothing. This happens when lqCaret is missing, when there is no
        // range to move, or when the click found no place.
        if (!self || !v.isValid() || v.isNull())
            return;
        const QVariantMap m = v.toMap();
        formpublish::PageCaret caret;
        const bool inBody = m.value(QStringLiteral("inBody")).toBool();
        // An answer outside <body> still emits, with an empty caret. When the caret is in text,
        // offset counts characters across the whole text run; otherwise it is a slot index among
        // the container's children.
        if (inBody) {
            for (const QVariant &slot : m.value(QStringLiteral("path")).toList())
                caret.path.append(slot.toInt());
            caret.inText = m.value(QStringLiteral("text")).toBool();
            caret.offset = m.value(QStringLiteral("offset")).toInt();
            // Up to 64 characters that precede the caret in its text run; empty when the caret is
            // not in text.
            caret.textBefore = m.value(QStringLiteral("before")).toString();
        }
        // Any answer, even one outside <body>, makes arrow keys move the caret from now on.
        self->m_hasCaret = true;
        Q_EMIT self->caretMoved(caret, inBody);
    });
}

bool PageCaretView::eventFilter(QObject *watched, QEvent *event)
{
    // Events from any other object, and every event not consumed below, go on to PagePreview's
    // filter.
    if (watched != m_surface)
        return PagePreview::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            // Widget pixels are divided by the zoom to get the page's CSS pixels. For example, a
            // click at x 300 with zoom 1.5 becomes 200.
            const QPointF at = mouse->position() / zoomFactor();
            // lqCaret.at places the caret as follows. Inside a textarea or select, it goes to the
            // start of the box. On an input, it goes before or after the input, depending on which
            // half was clicked. Anywhere else, caretRangeFromPoint decides.
            run(QStringLiteral("window.lqCaret ? lqCaret.at(%1, %2) : null").arg(at.x()).arg(at.y()));
        }
    } else if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const char *direction = nullptr;
        const char *unit = "character";
        // Keys map to Selection.modify steps: Left and Right move by character, Up and Down by
        // line, and Home and End to the line's boundary. Any other key leaves direction null and
        // passes through.
        switch (key->key()) {
        case Qt::Key_Left:
            direction = "backward";
            break;
        case Qt::Key_Right:
            direction = "forward";
            break;
        case Qt::Key_Up:
            direction = "backward";
            unit = "line";
            break;
        case Qt::Key_Down:
            direction = "forward";
            unit = "line";
            break;
        case Qt::Key_Home:
            direction = "backward";
            unit = "lineboundary";
            break;
        case Qt::Key_End:
            direction = "forward";
            unit = "lineboundary";
            break;
        default:
            break;
        }
        // Without a caret the keys scroll the page as usual.
        if (direction && m_hasCaret) {
            // The move starts from the range the script keeps. If a step would land outside
            // <body>, the answer is the old place, so the caret stays where it was.
            run(QStringLiteral("window.lqCaret ? lqCaret.move('%1', '%2') : null")
                    .arg(QLatin1String(direction), QLatin1String(unit)));
            return true; // the caret moves, not the page
        }
    }
    return PagePreview::eventFilter(watched, event);
}

void PageCaretView::markCaret(Mark mark, const QString &label)
{
    // Same colour as Fine, so any value outside the four cases still gets one.
    const char *colour = "#1a5fb4";
    switch (mark) {
    case Mark::Neutral:
        colour = "#5e5c64";
        break;
    case Mark::Fine:
        colour = "#1a5fb4";
        break;
    case Mark::Warned:
        colour = "#c64600";
        break;
    case Mark::Refused:
        colour = "#a51d2d";
        break;
    }
    // The label is stored before the script runs. caretLabel therefore reports it even when the
    // page holds no range, in which case lqCaret.mark does nothing.
    m_label = label;
    // No answer is awaited. Without window.lqCaret, the && makes the call a no-op.
    page()->runJavaScript(
        QStringLiteral("window.lqCaret && lqCaret.mark('%1', %2)").arg(QLatin1String(colour), jsString(label)),
        QWebEngineScript::ApplicationWorld);
}

void PageCaretView::putCaret(const formpublish::PageCaret &caret, Mark mark, const QString &label)
{
    // The slots become a JS array. For example, path {1,0} in text at offset 5 gives
    // lqCaret.put([1,0], true, 5). A missing slot, or an offset past the text run or the child
    // count, makes put answer null and leave the old range in place.
    QStringList path;
    for (int slot : caret.path)
        path << QString::number(slot);
    // This is set before the script has run and whether or not put finds the place, so arrow keys
    // are taken for caret moves from now on.
    m_hasCaret = true;
    // No callback is given, so the answer put returns never becomes a caretMoved signal.
    page()->runJavaScript(
        QStringLiteral("window.lqCaret && lqCaret.put([%1], %2, %3)")
            .arg(path.join(QLatin1Char(',')), caret.inText ? QStringLiteral("true") : QStringLiteral("false"))
            .arg(caret.offset),
        QWebEngineScript::ApplicationWorld);
    // Runs after put, so the colour and label go to the newly placed caret, or to the old one if
    // put failed.
    markCaret(mark, label);
}

void PageCaretView::hideCaret()
{
    // The script removes the marker and forgets its range, so moves and marks do nothing until a
    // click or putCaret. Meanwhile the arrow keys scroll the page again.
    m_hasCaret = false;
    m_label.clear();
    page()->runJavaScript(QStringLiteral("window.lqCaret && lqCaret.hide()"), QWebEngineScript::ApplicationWorld);
}

QVariant PageCaretView::evaluate(const QString &script, int timeoutMs)
{
    // Starts invalid and stays that way unless evaluate_in_page fills it in within the timeout.
    QVariant answer;
    platform::evaluate_in_page(page(), script, timeoutMs, &answer);
    return answer;
}

} // namespace formdesign
