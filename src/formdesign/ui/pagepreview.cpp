#include "formdesign/ui/pagepreview.h"

#include "formpublish/ownpage.h"
#include "platform/lqerror.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

namespace formdesign {

namespace {

constexpr qsizetype kDirectLimit = 1500 * 1024;

// Only the page itself and the files beside it.
class LocalOnly : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QString scheme = info.requestUrl().scheme();
        if (scheme != QLatin1String("file") && scheme != QLatin1String("data"))
            info.block(true);
    }
};

class StillPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl &, NavigationType type, bool isMainFrame) override
    {
        // Only what we load ourselves: no link, form, refresh of the page's own or
        // step back in the view's history puts another page in its place.
        return !isMainFrame || type == NavigationTypeTyped;
    }
};

} // namespace

PagePreview::PagePreview(QWidget *parent) : QWebEngineView(parent)
{
    setObjectName(QStringLiteral("preview_w"));
    m_profile = new QWebEngineProfile(this); // off the record: nothing kept on disk
    m_profile->setUrlRequestInterceptor(new LocalOnly(m_profile));
    m_page = new StillPage(m_profile, nullptr);
    QWebEngineSettings *s = m_page->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    s->setAttribute(QWebEngineSettings::AutoLoadImages, true);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    setPage(m_page);
    setContextMenuPolicy(Qt::NoContextMenu);
    connect(m_page, &QWebEnginePage::loadStarted, this, [this] { m_loading = true; });
    connect(m_page, &QWebEnginePage::loadFinished, this, [this] {
        ++m_loads;
        m_loading = false;
        if (m_pending) {
            const Pending next = *m_pending;
            m_pending.reset();
            showText(next.html, next.base, next.utf8);
        }
    });
}

PagePreview::~PagePreview()
{
    // The page goes before its profile.
    delete m_page;
}

void PagePreview::showText(const QString &html, const QString &baseFile, bool utf8)
{
    if (m_loading) {
        m_pending = Pending{html, baseFile, utf8};
        return;
    }
    m_shown = html;
    // The engine takes at most 2 MB of text directly.
    if (html.size() > kDirectLimit) {
        const QString base =
            QStringLiteral("<base href=\"") +
            QUrl::fromLocalFile(QFileInfo(baseFile).absolutePath() + QLatin1Char('/')).toString(QUrl::FullyEncoded) +
            QStringLiteral("\">");
        QString page = html;
        // Into the head, or where the parser starts one: never into <header>, nor
        // before the doctype, which would change how the page parses.
        static const QRegularExpression head(QStringLiteral("<head(?:[\\s/][^>]*)?>"),
                                             QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression doctype(QStringLiteral("^\\x{FEFF}?\\s*<!doctype[^>]*>"),
                                                QRegularExpression::CaseInsensitiveOption);
        QRegularExpressionMatch m = head.match(page);
        if (!m.hasMatch())
            m = doctype.match(page);
        page.insert(m.hasMatch() ? int(m.capturedEnd()) : 0, base);
        try {
            const QString path = formpublish::work_file(QStringLiteral("temp0.html"));
            QDir().mkpath(QFileInfo(path).absolutePath());
            formpublish::write_page_file(path, page, utf8);
            loadFile(path);
        } catch (const platform::LqError &) {
            m_page->setHtml(QStringLiteral("<p>The page is too large to show here.</p>"));
        }
        return;
    }
    m_loading = true;
    m_page->setHtml(html, QUrl::fromLocalFile(baseFile));
}

void PagePreview::showFile(const QString &path)
{
    m_shown.clear();
    loadFile(path);
}

void PagePreview::loadFile(const QString &path)
{
    m_pending.reset();
    m_loading = true;
    m_page->load(QUrl::fromLocalFile(path));
}

} // namespace formdesign
