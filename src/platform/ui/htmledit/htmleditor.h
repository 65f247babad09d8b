#pragma once

#include <QMap>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

class QWebEngineView;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineUrlRequestInterceptor;
class QWebChannel;

namespace platform {

// Command numbers of the editing surface; only names for the operations.
namespace decmd {
enum : int {
    Bold = 5000,
    DeleteCells = 5005,
    DeleteCols = 5006,
    DeleteRows = 5007,
    FindText = 5008,
    GetBlockFmt = 5011,
    GetBlockFmtNames = 5012,
    GetFontName = 5013,
    GetFontSize = 5014,
    Hyperlink = 5016,
    Image = 5017,
    Indent = 5018,
    InsertCell = 5019,
    InsertCol = 5020,
    InsertRow = 5021,
    InsertTable = 5022,
    Italic = 5023,
    JustifyCenter = 5024,
    JustifyLeft = 5025,
    JustifyRight = 5026,
    OrderList = 5030,
    Outdent = 5031,
    SetBlockFmt = 5043,
    SetFontName = 5044,
    SetFontSize = 5045,
    SetForeColor = 5046,
    Underline = 5048,
    UnorderList = 5051,
};
}

// Command status as the surface reads it.
namespace destatus {
enum : int { NotOffered = 0, Disabled = 1, Enabled = 3, Latched = 7, Mixed = 11 };
}

// Execution options: 0 lets the editor ask the user, 2 runs without asking.
namespace deopt {
enum : int { Default = 0, DontPrompt = 2 };
}

// The toolbar's view of the selection, gathered in one pass.
struct DisplayState {
    QMap<int, int> statuses; // command -> status
    int fontNameStatus = 0;
    QString fontName;
    int fontSizeStatus = 0;
    int fontSize = 0;
};

struct InsertTableParam {
    int rows = 2;
    int cols = 2;
    QString tableAttrs = QStringLiteral("border=\"1\" cellpadding=\"2\" cellspacing=\"0\" width=\"100%\"");
    QString cellAttrs;
    QString caption;
};

// Where the editor asks for a link, a picture or a text to find, and tells that
// a text was not found: the program routes these through its prompts.
struct HtmlEditDialogs {
    std::function<std::optional<QString>(const QString &prompt, const QString &title, const QString &value)> ask;
    std::function<void(const QString &text)> tell;
};
void setHtmlEditDialogs(const HtmlEditDialogs &dialogs);

// An HTML editor that keeps the document intact: comments (also outside <html>),
// the doctype, meta elements and every attribute survive a load and a read-back.
// Document scripts never run and nothing is fetched from the network; only the
// editor's own code runs, in a world of its own.
class HtmlEditor : public QWidget {
    Q_OBJECT
public:
    explicit HtmlEditor(QWidget *parent = nullptr);
    ~HtmlEditor() override;

    // Replaces the document whole; relative addresses resolve against baseFolder.
    // documentComplete follows once it has loaded.
    void setDocumentHtml(const QString &html, const QString &baseFolder = {});
    // The whole document as HTML (waits for a load in progress).
    QString documentHtml();
    void documentHtmlAsync(const std::function<void(const QString &)> &done);
    // The text as the editor would save it: the editor stores what it is given.
    QString filterSourceCode(const QString &html) const { return html; }
    bool busy() const { return m_busy; }
    // Waits (no user input meanwhile) until the document has loaded; false on time-out,
    // and at once when the program is ending (nothing loads then).
    bool waitUntilLoaded(int timeoutMs = 20000);

    // Runs a command; the get commands return the current font name, size or block format.
    QVariant execCommand(int command, int option = deopt::DontPrompt, const QVariant &param = {});
    int queryStatus(int command);
    // The statuses of commands and the font name and size, without waiting:
    // done runs when the editor has answered (not at all while it is loading).
    void displayStateAsync(const QList<int> &commands, const std::function<void(const DisplayState &)> &done);
    static QStringList blockFormatNames();
    // Replaces the selection with the HTML, parsed as a fragment.
    void pasteHtml(const QString &html);
    void insertTable(const InsertTableParam &param);

    bool showBorders() const { return m_showBorders; }
    void setShowBorders(bool on);
    bool showDetails() const { return m_showDetails; }
    void setShowDetails(bool on);
    // Gives the first element matching selector a new value for an attribute it
    // already has; false (and nothing changed) when there is no such element or attribute.
    bool replaceAttribute(const QString &selector, const QString &name, const QString &value);
    // Read-only: a preview of the document (no editing).
    void setReadOnly(bool on);
    bool isReadOnly() const { return m_readOnly; }
    // Shows pictures from http(s) addresses; nothing else is fetched from the network.
    // Applies from the next document loaded.
    void setRemotePictures(bool on);

    // The selection: its text, and placing it on a text of the document
    // (occurrence counts from 0). False when the text is not there.
    QString selectedText();
    bool selectText(const QString &text, int occurrence = 0);
    bool placeCaretAfter(const QString &text, int occurrence = 0);
    bool placeCaretBefore(const QString &text, int occurrence = 0);

    // Runs the editor's own script and waits for its value (no user input
    // meanwhile). Throws LqError when the editor does not answer in time.
    QVariant evaluate(const QString &script, int timeoutMs = 20000);

    QWebEngineView *view() const { return m_view; }

Q_SIGNALS:
    void documentComplete();
    void displayChanged();

private:
    friend class HtmlEditorBridge;
    QVariant call(const QString &function, const QVariantList &args = {});
    void loaded(bool ok);
    void applyViewStyles();
    bool askAndRun(int command);

    QWebEngineProfile *m_profile = nullptr;
    QWebEngineUrlRequestInterceptor *m_interceptor = nullptr;
    QWebEnginePage *m_page = nullptr;
    QWebEngineView *m_view = nullptr;
    QWebChannel *m_channel = nullptr;
    QObject *m_bridge = nullptr;
    bool m_busy = false;
    bool m_readOnly = false;
    bool m_showBorders = true;
    bool m_showDetails = false;
    QString m_pendingHtml; // a document too large to load in one piece
    quint64 m_loadSerial = 0;
};

} // namespace platform
