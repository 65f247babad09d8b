/*
 * Shared pieces of the template wizard's steps: colour swatches, the steps' size, placement and F1
 * help, and the preview view. Every preview view uses one off-the-record profile. Its interceptor
 * blocks any request that is not a file or data URL, and scripts and plugins are off.
 */
#include "templates/ui/wizardui.h"

#include "core/help.h"
#include "core/prompts.h"
#include "core/ui/placement.h"
#include "templates/templatefile.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace templates {

namespace {

// Previews show local files only; addresses on the web are never fetched.
class LocalOnly : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QString scheme = info.requestUrl().scheme();
        // A file page's picture named by an http address is blocked here and shows as missing.
        if (scheme != QLatin1String("file") && scheme != QLatin1String("data"))
            info.block(true);
    }
};

QWebEngineProfile *previewProfile()
{
    // Built once on the first call and kept for the rest of the run; all previews share it.
    static QWebEngineProfile *profile = [] {
        auto *p = new QWebEngineProfile(); // off the record: nothing kept on disk
        // Parented to the profile, so it lives as long as the profile.
        p->setUrlRequestInterceptor(new LocalOnly(p));
        QWebEngineSettings *s = p->settings();
        s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        // Remote access is off but file access is on, so pictures beside the page on disk still
        // load.
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        return p;
    }();
    return profile;
}

class HostedHelp : public QObject {
public:
    HostedHelp(QShortcut *f1, QObject *parent) : QObject(parent), m_f1(f1) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // On showing or on a new parent, F1 is enabled only when the step is its own top-level
        // window; returning false lets the event go on.
        if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
            m_f1->setEnabled(static_cast<QWidget *>(watched)->isWindow());
        return false;
    }

private:
    QShortcut *m_f1;
};

} // namespace

QLabel *make_swatch(const QString &name, QWidget *parent)
{
    auto *swatch = new QLabel(parent);
    swatch->setObjectName(name);
    swatch->setFixedSize(24, 20);
    swatch->setFrameShape(QFrame::Box);
    // Blank until a colour is chosen or restored; its number reads as black (0).
    swatch->setAutoFillBackground(true);
    swatch->setProperty("colour", QColor(Qt::black));
    return swatch;
}

void set_swatch(QLabel *swatch, const QColor &colour)
{
    QPalette p = swatch->palette();
    p.setColor(QPalette::Window, colour);
    swatch->setPalette(p);
    // swatch_colour reads this property, not the palette, so both are set together here.
    swatch->setProperty("colour", colour);
}

QColor swatch_colour(const QLabel *swatch)
{
    return swatch->property("colour").value<QColor>();
}

void prepare_step(QWidget *step, int widthTwips, int heightTwips)
{
    // Twips over 15 give pixels, so 7500 by 5310 becomes 500 by 354; in either dimension the
    // minimum size hint wins where it is larger.
    step->resize(step->minimumSizeHint().expandedTo(QSize(widthTwips / 15, heightTwips / 15)));
    // Each step opens where the last one was.
    core::place_wizard_page(step, QStringLiteral("mail template wizard"));
    auto *f1 = new QShortcut(QKeySequence(Qt::Key_F1), step);
    f1->setObjectName(QStringLiteral("f1_shortcut"));
    // Fires while focus is in the step or any of its children.
    f1->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(f1, &QShortcut::activated, step, [] { core::show_help(4); });
    // Hosted in the main window, the window's own F1 (the same context) serves; two
    // F1 shortcuts would be ambiguous and neither would fire.
    step->installEventFilter(new HostedHelp(f1, step));
}

QWebEngineView *make_preview_view(const QString &name, QWidget *parent)
{
    auto *view = new QWebEngineView(parent);
    view->setObjectName(name);
    // Parented to the view, so the page is deleted with it; the shared profile is not.
    view->setPage(new QWebEnginePage(previewProfile(), view));
    view->setContextMenuPolicy(Qt::NoContextMenu);
    view->setMinimumSize(200, 120);
    return view;
}

void show_preview(QWebEngineView *view, const QString &path)
{
    // The file URL passes through the same interceptor, so the page's local pictures load.
    view->load(QUrl::fromLocalFile(path));
}

// Returns true when it refuses: the message is shown and focus goes back to the box, so the caller
// stops. False means the value can be stored.
bool refuse_unstorable(QLineEdit *box)
{
    if (is_storable_value(box->text()))
        return false;
    core::msgbox(unstorable_value_message());
    box->setFocus();
    return true;
}

} // namespace templates
