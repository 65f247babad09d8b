/*
 * Hosts an HTML document in a web engine page that an injected script makes editable, and turns
 * editing commands into calls on that script. The page runs on an unnamed profile with a memory
 * cache, whose interceptor blocks network requests; navigation is accepted only for the editor's
 * own setHtml loads. setDocumentHtml marks the editor busy and raises a load serial. loaded may
 * write a large document through script, then sets editability and view styles, clears busy and
 * emits documentComplete. Synchronous calls wait for that through waitUntilLoaded before
 * evaluating; the async ones run script directly and answer through callbacks, and the bridge on
 * the web channel carries the script's display-change reports back.
 */
#include "platform/ui/htmledit/htmleditor.h"

#include "htmleditor_js.h"
#include "platform/lqerror.h"
#include "platform/screenwait.h"
#include "platform/ui/htmledit/pagescript.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QPointer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <atomic>
#include <memory>

namespace platform {

namespace {

// One set of dialog callbacks for the whole process, shared by every editor and replaced through
// setHtmlEditDialogs; askAndRun does nothing while ask is unset.
HtmlEditDialogs &dialogs()
{
    static HtmlEditDialogs d;
    return d;
}

// Documents above this size are written into an empty page instead of being
// loaded in one piece (a loaded page is limited to 2 MB).
constexpr qsizetype kDirectLoadLimit = 1500 * 1024;

// Only local pictures and pages load; anything addressed to the network stays
// in the document unfetched, except pictures from http(s) when the editor allows them.
class LocalOnly : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        // Lowercased, so FILE: and file: count alike; file, data and qrc requests always pass.
        const QString scheme = info.requestUrl().scheme().toLower();
        if (scheme == QLatin1String("file") || scheme == QLatin1String("data") || scheme == QLatin1String("qrc"))
            return;
        const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
        // http and https pass only as pictures, and only while remotePictures is set; every other
        // request is blocked.
        if (web && remotePictures && info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeImage)
            return;
        info.block(true);
    }
    std::atomic<bool> remotePictures = false;
};

// Navigation happens only through the editor's own loads.
class EditorPage : public QWebEnginePage {
public:
    EditorPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent) {}
    bool ownLoad = false;

protected:
    bool acceptNavigationRequest(const QUrl &, NavigationType, bool isMainFrame) override
    {
        // ownLoad is used once: setDocumentHtml sets it, the next main-frame navigation consumes
        // it, and every later or sub-frame navigation, such as a clicked link, is refused.
        if (isMainFrame && ownLoad) {
            ownLoad = false;
            return true;
        }
        return false;
    }
    // A request for a new window or tab gets no page.
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
    // The page's console messages are dropped.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}
};

QString jsArgs(const QVariantList &args)
{
    // The arguments become a compact JSON array that is spliced into the script text as a literal,
    // so strings arrive escaped: {3, "a"} gives [3,"a"].
    const QByteArray json = QJsonDocument(QJsonArray::fromVariantList(args)).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json);
}

QString webChannelScript()
{
    // The web channel's client script from Qt's resources; an empty string when it cannot be
    // opened.
    QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

} // namespace

void setHtmlEditDialogs(const HtmlEditDialogs &d)
{
    dialogs() = d;
}

// The object the editor's script reports to.
class HtmlEditorBridge : public QObject {
    Q_OBJECT
public:
    explicit HtmlEditorBridge(HtmlEditor *editor) : QObject(editor), m_editor(editor) {}
public Q_SLOTS:
    void displayChanged()
    {
        // Queued: a handler that waits on the editor must not run inside the
        // engine's own task, where the answer could never arrive.
        QMetaObject::invokeMethod(
            m_editor,
            [editor = QPointer<HtmlEditor>(m_editor)] {
                // m_busy drops reports that arrive during a load, and the QPointer drops them when
                // the editor is gone by the time the queued call runs.
                if (editor && !editor->m_busy)
                    Q_EMIT editor->displayChanged();
            },
            Qt::QueuedConnection);
    }

private:
    HtmlEditor *m_editor;
};

HtmlEditor::HtmlEditor(QWidget *parent) : QWidget(parent)
{
    m_profile = new QWebEngineProfile(this); // no name: off the record
    // A memory cache and no persistent cookies: the profile keeps nothing on disk.
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_interceptor = new LocalOnly(m_profile);
    m_profile->setUrlRequestInterceptor(m_interceptor);

    auto *page = new EditorPage(m_profile, this);
    m_page = page;
    QWebEngineSettings *s = m_page->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false); // the document's scripts
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);

    QWebEngineScript channelJs;
    channelJs.setName(QStringLiteral("lq-channel"));
    channelJs.setSourceCode(webChannelScript());
    // Both scripts run in the application world, apart from the document's own world, and only in
    // the main frame.
    channelJs.setWorldId(QWebEngineScript::ApplicationWorld);
    channelJs.setInjectionPoint(QWebEngineScript::DocumentCreation);
    channelJs.setRunsOnSubFrames(false);
    QWebEngineScript own;
    own.setName(QStringLiteral("lq-editor"));
    own.setSourceCode(QString::fromUtf8(kHtmlEditorJs));
    own.setWorldId(QWebEngineScript::ApplicationWorld);
    own.setInjectionPoint(QWebEngineScript::DocumentCreation);
    own.setRunsOnSubFrames(false);
    m_page->scripts().insert(channelJs);
    m_page->scripts().insert(own);

    m_channel = new QWebChannel(this);
    m_bridge = new HtmlEditorBridge(this);
    m_channel->registerObject(QStringLiteral("host"), m_bridge);
    // The channel is attached in the same world as the scripts, where the editor script finds the
    // bridge under the name host.
    m_page->setWebChannel(m_channel, QWebEngineScript::ApplicationWorld);

    m_view = new QWebEngineView(this);
    m_view->setObjectName(QStringLiteral("htmlview"));
    m_view->setPage(m_page);
    m_view->setAcceptDrops(false);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // Focus given to the editor goes on to the view, where typing happens.
    setFocusProxy(m_view);

    connect(m_page, &QWebEnginePage::loadFinished, this, &HtmlEditor::loaded);
    // An empty document is loaded at once, so the editor is busy until the first documentComplete.
    setDocumentHtml(QString());
}

HtmlEditor::~HtmlEditor()
{
    // The page goes before its profile.
    m_view->setPage(nullptr);
    // The page is detached from the view and deleted here, before the QObject children (the
    // profile among them) are.
    delete m_page;
    m_page = nullptr;
}

void HtmlEditor::setDocumentHtml(const QString &html, const QString &baseFolder)
{
    // Without a folder, a fixed file: address is the base, so relative names still resolve under a
    // scheme the interceptor allows; a folder gets a trailing slash so that names resolve inside
    // it.
    const QUrl base = baseFolder.isEmpty() ? QUrl(QStringLiteral("file:///lumenquill-editor/"))
                                           : QUrl::fromLocalFile(QDir(baseFolder).absolutePath() + QLatin1Char('/'));
    m_busy = true;
    ++m_loadSerial;
    // The cheap test comes first: UTF-8 takes at most three bytes per UTF-16 unit, so n units can
    // pass the limit only when 3n does. Example: 600,000 units is at most 1,800,000 bytes, which
    // is above 1,536,000, so the text is encoded and measured.
    const bool large = html.size() * 3 > kDirectLoadLimit && html.toUtf8().size() > kDirectLoadLimit;
    // A large document loads as an empty page and waits here for loaded to write it in; a null
    // string means nothing is waiting.
    m_pendingHtml = large ? html : QString();
    static_cast<EditorPage *>(m_page)->ownLoad = true;
    m_page->setHtml(large ? QString() : html, base);
}

void HtmlEditor::loaded(bool)
{
    const quint64 serial = m_loadSerial;
    QPointer<HtmlEditor> self(this);
    auto finish = [self, serial] {
        // Each step checks the serial it began with. A newer setDocumentHtml raises m_loadSerial,
        // so a stale chain stops here and never clears m_busy for the newer load.
        if (!self || serial != self->m_loadSerial)
            return;
        // Editability is set first; only the page's answer to this call applies the styles and
        // ends the load.
        self->m_page->runJavaScript(QStringLiteral("lq.setEditable(%1)")
                                        .arg(self->m_readOnly ? QStringLiteral("false") : QStringLiteral("true")),
                                    QWebEngineScript::ApplicationWorld, [self, serial](const QVariant &) {
                                        if (!self || serial != self->m_loadSerial)
                                            return;
                                        self->applyViewStyles();
                                        self->m_busy = false;
                                        Q_EMIT self->documentComplete();
                                    });
    };
    // Null, not empty, is the test, since an empty document is loaded directly.
    if (!m_pendingHtml.isNull()) {
        const QString html = m_pendingHtml;
        m_pendingHtml.clear();
        m_pendingHtml = QString(); // null again
        // The whole document goes in as one JSON argument, and finish runs only once the page has
        // answered.
        m_page->runJavaScript(QStringLiteral("lq.writeDocument.apply(null, %1)").arg(jsArgs({html})),
                              QWebEngineScript::ApplicationWorld, [finish](const QVariant &) { finish(); });
        return;
    }
    finish();
}

bool HtmlEditor::waitUntilLoaded(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // A load begun meanwhile is waited for too, within the same time.
    while (m_busy && !deadline.hasExpired()) {
        // A fresh ScreenWait each round, connected before the wait starts so that documentComplete
        // can finish it; the shared pointer keeps it alive for the lambda.
        auto wait = std::make_shared<ScreenWait>();
        const QMetaObject::Connection done =
            connect(this, &HtmlEditor::documentComplete, this, [wait] { wait->finish(); });
        // The document is loaded by events: once the program is ending it cannot be,
        // and the wait gives up.
        const bool completed = wait->wait(QEventLoop::ExcludeUserInputEvents, int(deadline.remainingTime()));
        disconnect(done);
        // A wait that ends without documentComplete (time-out, or the program ending) stops the
        // loop; the result is then whatever m_busy holds.
        if (!completed)
            break;
    }
    return !m_busy;
}

QVariant HtmlEditor::evaluate(const QString &script, int timeoutMs)
{
    // Throws when the load does not finish within timeoutMs or the page gives no answer.
    if (!waitUntilLoaded(timeoutMs))
        throw LqError(errnum::Invalid, QStringLiteral("The HTML editor did not finish loading the document."));
    QVariant answer;
    if (!evaluate_in_page(m_page, script, timeoutMs, &answer))
        throw LqError(errnum::Invalid, QStringLiteral("The HTML editor did not answer."));
    return answer;
}

QVariant HtmlEditor::call(const QString &function, const QVariantList &args)
{
    // Example: call("select", {"x", 2, "whole"}) evaluates lq.select.apply(null, ["x",2,"whole"]).
    return evaluate(QStringLiteral("lq.%1.apply(null, %2)").arg(function, jsArgs(args)));
}

QString HtmlEditor::documentHtml()
{
    return call(QStringLiteral("serialize")).toString();
}

void HtmlEditor::documentHtmlAsync(const std::function<void(const QString &)> &done)
{
    // During a load, the request waits for documentComplete and then runs again; the connection,
    // captured through the shared handle, disconnects itself on first use.
    if (m_busy) {
        QPointer<HtmlEditor> self(this);
        auto conn = std::make_shared<QMetaObject::Connection>();
        *conn = connect(this, &HtmlEditor::documentComplete, this, [self, done, conn] {
            disconnect(*conn);
            self->documentHtmlAsync(done);
        });
        return;
    }
    m_page->runJavaScript(QStringLiteral("lq.serialize()"), QWebEngineScript::ApplicationWorld,
                          [done](const QVariant &v) {
                              // An invalid answer, such as from a page that is going away, never
                              // reaches done.
                              if (v.isValid())
                                  done(v.toString());
                          });
}

void HtmlEditor::displayStateAsync(const QList<int> &commands, const std::function<void(const DisplayState &)> &done)
{
    // During a load there is no answer at all: done is not called.
    if (m_busy)
        return;
    QVariantList list;
    for (int c : commands)
        list.append(c);
    m_page->runJavaScript(QStringLiteral("lq.displayState.apply(null, %1)").arg(jsArgs({list, m_readOnly})),
                          QWebEngineScript::ApplicationWorld, [commands, done](const QVariant &v) {
                              // No answer (the page is going away): nothing to show.
                              if (!v.isValid())
                                  return;
                              const QVariantMap m = v.toMap();
                              DisplayState state;
                              const QVariantList statuses = m.value(QStringLiteral("statuses")).toList();
                              // Statuses pair with commands by position, and the shorter list sets
                              // how many are kept.
                              for (int i = 0; i < commands.size() && i < statuses.size(); ++i)
                                  state.statuses.insert(commands.at(i), statuses.at(i).toInt());
                              state.fontNameStatus = m.value(QStringLiteral("nameStatus")).toInt();
                              state.fontName = m.value(QStringLiteral("name")).toString();
                              state.fontSizeStatus = m.value(QStringLiteral("sizeStatus")).toInt();
                              state.fontSize = m.value(QStringLiteral("size")).toInt();
                              done(state);
                          });
}

int HtmlEditor::queryStatus(int command)
{
    // The read-only flag goes along, so the script can report commands in that light.
    return call(QStringLiteral("status"), {command, m_readOnly}).toInt();
}

QStringList HtmlEditor::blockFormatNames()
{
    return {QStringLiteral("Normal"),    QStringLiteral("Formatted"), QStringLiteral("Address"),
            QStringLiteral("Heading 1"), QStringLiteral("Heading 2"), QStringLiteral("Heading 3"),
            QStringLiteral("Heading 4"), QStringLiteral("Heading 5"), QStringLiteral("Heading 6"),
            QStringLiteral("Paragraph")};
}

bool HtmlEditor::askAndRun(int command)
{
    const HtmlEditDialogs &d = dialogs();
    if (!d.ask)
        return false;
    QString prompt, title;
    switch (command) {
    case decmd::Hyperlink:
        prompt = QStringLiteral("Link address:");
        title = QStringLiteral("Hyperlink");
        break;
    case decmd::Image:
        prompt = QStringLiteral("Picture address:");
        title = QStringLiteral("Picture");
        break;
    default:
        prompt = QStringLiteral("Find what:");
        title = QStringLiteral("Find");
        break;
    }
    // Find starts empty; link and picture prompts start with an address prefix. A cancelled or
    // blank answer returns false before anything runs.
    const std::optional<QString> answer =
        d.ask(prompt, title, command == decmd::FindText ? QString() : QStringLiteral("http://"));
    if (!answer || answer->trimmed().isEmpty())
        return false;
    const bool ok = call(QStringLiteral("exec"), {command, answer->trimmed()}).toBool();
    // Only a failed find is told to the user, and only when tell is set; the message shows the
    // answer untrimmed.
    if (!ok && command == decmd::FindText && d.tell)
        d.tell(QStringLiteral("The text \"%1\" was not found.").arg(*answer));
    return ok;
}

QVariant HtmlEditor::execCommand(int command, int option, const QVariant &param)
{
    // Read-only refuses every command here, even those that only ask, and returns an invalid
    // QVariant.
    if (m_readOnly)
        return {};
    switch (command) {
    case decmd::FindText:
    case decmd::Hyperlink:
    case decmd::Image:
        // These ask the user unless told not to prompt and given a parameter; with both, they go
        // on to the script with param.
        if (option != deopt::DontPrompt || param.isNull())
            return askAndRun(command);
        break;
    case decmd::GetBlockFmtNames:
        return blockFormatNames();
    case decmd::InsertTable: {
        InsertTableParam p;
        // Missing keys keep the InsertTableParam defaults for rows, cols and tableAttrs, while
        // cellAttrs and caption become empty.
        if (param.canConvert<QVariantMap>() && !param.toMap().isEmpty()) {
            const QVariantMap m = param.toMap();
            p.rows = m.value(QStringLiteral("rows"), p.rows).toInt();
            p.cols = m.value(QStringLiteral("cols"), p.cols).toInt();
            p.tableAttrs = m.value(QStringLiteral("tableAttrs"), p.tableAttrs).toString();
            p.cellAttrs = m.value(QStringLiteral("cellAttrs")).toString();
            p.caption = m.value(QStringLiteral("caption")).toString();
        }
        insertTable(p);
        // true is returned even when insertTable did nothing because rows or cols was below 1.
        return true;
    }
    default:
        break;
    }
    return call(QStringLiteral("exec"), {command, param});
}

void HtmlEditor::pasteHtml(const QString &html)
{
    call(QStringLiteral("paste"), {html});
}

void HtmlEditor::insertTable(const InsertTableParam &p)
{
    // A table needs at least one row and one column; otherwise the script is not called.
    if (p.rows < 1 || p.cols < 1)
        return;
    call(QStringLiteral("insertTable"), {p.rows, p.cols, p.tableAttrs, p.cellAttrs, p.caption});
}

void HtmlEditor::applyViewStyles()
{
    m_page->runJavaScript(QStringLiteral("lq.setViewStyles(%1, %2)")
                              .arg(m_showBorders ? QStringLiteral("true") : QStringLiteral("false"),
                                   m_showDetails ? QStringLiteral("true") : QStringLiteral("false")),
                          QWebEngineScript::ApplicationWorld);
}

void HtmlEditor::setShowBorders(bool on)
{
    m_showBorders = on;
    // While busy only the flag is stored; the end of the load applies the current styles.
    if (!m_busy)
        applyViewStyles();
}

void HtmlEditor::setShowDetails(bool on)
{
    m_showDetails = on;
    if (!m_busy)
        applyViewStyles();
}

void HtmlEditor::setReadOnly(bool on)
{
    m_readOnly = on;
    // While busy only the flag is stored; loaded reads m_readOnly when it sets editability.
    if (!m_busy)
        m_page->runJavaScript(
            QStringLiteral("lq.setEditable(%1)").arg(on ? QStringLiteral("false") : QStringLiteral("true")),
            QWebEngineScript::ApplicationWorld);
}

bool HtmlEditor::replaceAttribute(const QString &selector, const QString &name, const QString &value)
{
    return call(QStringLiteral("replaceAttribute"), {selector, name, value}).toBool();
}

QString HtmlEditor::selectedText()
{
    return call(QStringLiteral("selectedText")).toString();
}

bool HtmlEditor::selectText(const QString &text, int occurrence)
{
    return call(QStringLiteral("select"), {text, occurrence, QStringLiteral("whole")}).toBool();
}

bool HtmlEditor::placeCaretAfter(const QString &text, int occurrence)
{
    return call(QStringLiteral("select"), {text, occurrence, QStringLiteral("after")}).toBool();
}

bool HtmlEditor::placeCaretBefore(const QString &text, int occurrence)
{
    return call(QStringLiteral("select"), {text, occurrence, QStringLiteral("before")}).toBool();
}

void HtmlEditor::setRemotePictures(bool on)
{
    // m_interceptor is the LocalOnly made in the constructor, so this cast matches what the object
    // is.
    static_cast<LocalOnly *>(m_interceptor)->remotePictures = on;
    // A document on a local base may then ask the web; the interceptor lets only pictures through.
    m_page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, on);
}

} // namespace platform

#include "htmleditor.moc"
