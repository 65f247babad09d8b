/*
 * Joins the five preference pages into a ring: a selector on each page, Prev and Next steps, and
 * opening from the menu. pages() lists the form names and pageFor and labelFor map between them
 * and the selector labels by matching index. formFor returns a registered form's name or, for an
 * absent one, registers a PlaceholderPage form once and returns that name, so every ring page can
 * be shown. select hides the current page and shows the chosen one; step unloads the current page
 * instead; open_from_menu shows one page and unloads the others.
 */
#include "core/ui/prefring.h"

#include "core/help.h"
#include "core/ui/dialogkeys.h"
#include "core/ui/screens.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace core::prefring {

namespace {
// Prefix of a placeholder's form and object name, e.g. "placeholder_LabelPref".
const QString kPlaceholder = QStringLiteral("placeholder_");

// Stands in for a page whose subsystem has not been built yet.
class PlaceholderPage : public QWidget {
public:
    // Built like a real page, with the shared frame and a selector with its own entry selected, so
    // the ring still works through it.
    explicit PlaceholderPage(const QString &page)
    {
        setObjectName(kPlaceholder + page);
        setup_page_frame(this, 4);
        auto *combo = new QComboBox(this);
        combo->setObjectName(QStringLiteral("Combo1"));
        setup_selector(combo, page,
                       {QStringLiteral("General"), QStringLiteral("Accounts"), QStringLiteral("Labels"),
                        QStringLiteral("Map mails"), QStringLiteral("Online Form")});
        auto *text = new QLabel(
            QStringLiteral("The %1 preferences are not available in this version.").arg(labelFor(page)), this);
        text->setObjectName(QStringLiteral("placeholder_l"));
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        auto *close = new QPushButton(QStringLiteral("Close"), this);
        close->setObjectName(QStringLiteral("close_b"));
        // formFor gives the placeholder's registered name, so Close unloads this placeholder.
        connect(close, &QPushButton::clicked, this, [page] { Screens::unloadLater(formFor(page)); });
        // Close serves as both the accept and the reject button.
        set_dialog_keys(this, close, close);
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(combo, 0, Qt::AlignLeft);
        layout->addWidget(text, 1);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(close);
        layout->addLayout(buttons);
    }
};

// Null when the page's form is not loaded.
QWidget *pageWidget(const QString &page)
{
    return Screens::find(formFor(page));
}
} // namespace

// Index i here matches index i of the label lists in pageFor and labelFor; changing one order
// means changing both.
QStringList pages()
{
    return {QStringLiteral("Preference"), QStringLiteral("Accounts"), QStringLiteral("LabelPref"),
            QStringLiteral("Format_mail_frm"), QStringLiteral("OnlinePref")};
}

QString pageFor(const QString &selectorText)
{
    // Compared upper-case, so "Map Mails" and "Map mails" both map to Format_mail_frm; unknown
    // text gives an empty name.
    const QString t = selectorText.toUpper();
    const QStringList labels = {QStringLiteral("GENERAL"), QStringLiteral("ACCOUNTS"), QStringLiteral("LABELS"),
                                QStringLiteral("MAP MAILS"), QStringLiteral("ONLINE FORM")};
    const int i = labels.indexOf(t);
    return i < 0 ? QString() : pages().at(i);
}

QString labelFor(const QString &page)
{
    const QStringList labels = {QStringLiteral("General"), QStringLiteral("Accounts"), QStringLiteral("Labels"),
                                QStringLiteral("Map mails"), QStringLiteral("Online Form")};
    const int i = pages().indexOf(page);
    return i < 0 ? QString() : labels.at(i);
}

QString formFor(const QString &page)
{
    // A registered real form wins; the placeholder is registered once, as a child form, and reused
    // after that.
    if (Screens::isRegistered(page))
        return page;
    const QString name = kPlaceholder + page;
    if (!Screens::isRegistered(name))
        Screens::registerForm(
            name, [page] { return new PlaceholderPage(page); }, Screens::Kind::Child);
    return name;
}

void show_page(const QString &page)
{
    Screens::show(formFor(page));
}

void set_selector(const QString &page, const QString &text)
{
    QWidget *w = pageWidget(page);
    if (!w)
        return;
    // A page's own setSelector slot is preferred; otherwise the first of Combo1 or Combo2 found is
    // set, and the search stops there even when the text is not in it.
    if (w->metaObject()->indexOfMethod("setSelector(QString)") >= 0) {
        QMetaObject::invokeMethod(w, "setSelector", Q_ARG(QString, text));
        return;
    }
    for (const char *name : {"Combo1", "Combo2"}) {
        if (auto *combo = w->findChild<QComboBox *>(QString::fromLatin1(name))) {
            const int i = combo->findText(text, Qt::MatchFixedString);
            if (i >= 0)
                combo->setCurrentIndex(i);
            return;
        }
    }
}

void select(const QString &currentPage, const QString &selectorText)
{
    const QString target = pageFor(selectorText);
    // Choosing the current page's own entry, or unknown text, does nothing.
    if (target.isEmpty() || target == currentPage)
        return;
    // Hidden, not unloaded, so the page keeps its state if the user comes back through the
    // selector.
    Screens::hide(formFor(currentPage));
    show_page(target);
    // A page already loaded may still show the entry last picked on it, so its selector is reset
    // to its own label.
    set_selector(target, labelFor(target));
}

void step(const QString &currentPage, const QString &targetPage, bool setSelector)
{
    // Unlike select, the current page is unloaded.
    Screens::unloadLater(formFor(currentPage));
    show_page(targetPage);
    if (setSelector)
        set_selector(targetPage, labelFor(targetPage));
}

void open_from_menu(const QString &page)
{
    show_page(page);
    // Only the opened page stays loaded; every other ring page, real or placeholder, is unloaded.
    for (const QString &other : pages()) {
        if (other != page)
            Screens::unload(formFor(other));
    }
}

void setup_selector(QComboBox *combo, const QString &page, const QStringList &entries)
{
    combo->addItems(entries);
    combo->setEditable(false);
    // When the page's own label is missing from entries, the first entry stays selected.
    const int own = combo->findText(labelFor(page), Qt::MatchFixedString);
    if (own >= 0)
        combo->setCurrentIndex(own);
    // activated fires only on the user's choice, not on setCurrentIndex, so the selector being set
    // in code never triggers a page change.
    QObject::connect(combo, &QComboBox::activated, combo,
                     [page, combo](int index) { select(page, combo->itemText(index)); });
}

void setup_page_frame(QWidget *page, int helpContext)
{
    page->setWindowTitle(QStringLiteral("Preferences"));
    page->setMinimumSize(540, 390);
    auto *f1 = new QShortcut(QKeySequence(Qt::Key_F1), page);
    // F1 works while focus is anywhere in the page or its children.
    f1->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(f1, &QShortcut::activated, page, [helpContext] { show_help(helpContext); });
}

} // namespace core::prefring
