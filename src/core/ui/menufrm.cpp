/*
 * Builds the main window and wires each menu item to the screen it opens, through a name-keyed
 * registry of actions (m_items) that item() exposes and refreshItems uses to enable only items
 * whose forms are registered. Forms that Screens shows are handed to hostChild, which puts them in
 * frames in the central MDI area, sizes and places them, and reuses a frame when a form is shown
 * again. Handlers set from other subsystems live in a static table that is read at click time, so
 * they can be set before or after this window exists. Two timers drive the work: one refreshes the
 * clock and lock panels every second, the other ticks the automatic fetch every ten seconds. An
 * application-wide event filter tracks the Insert key.
 */
#include "core/ui/menufrm.h"

#include "core/appflags.h"
#include "core/database.h"
#include "core/errorlog.h"
#include "core/fetchpage.h"
#include "core/formtables.h"
#include "core/help.h"
#include "core/install.h"
#include "core/programend.h"
#include "core/prompts.h"
#include "core/restoring/backup.h"
#include "core/ui/frmsplash.h"
#include "core/ui/modal.h"
#include "core/ui/pictures.h"
#include "core/ui/prefring.h"
#include "core/ui/screens.h"
#include "core/ui/tipoftheday.h"
#include "core/unsentmail.h"
#include "platform/lqerror.h"
#include "platform/screenwait.h"
#include "platform/ui/logondialog.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTime>
#include <QTimer>
#include <algorithm>
#include <optional>

namespace core {

namespace {
// One table shared by every menuFrm and created on first use. addItem's click handler reads it at
// click time, so a handler set later, or replaced, takes effect on the next click. A name with no
// entry yields an empty function, which is skipped.
QHash<QString, std::function<void()>> &itemHandlers()
{
    static QHash<QString, std::function<void()>> handlers;
    return handlers;
}

// The keyboard's own lock lights, where the system lets us read them.
std::optional<bool> ledState(const QString &kind)
{
    // Each entry under the sysfs LED class named '<device>::<kind>' is one keyboard's light. With
    // two entries, say 'input3::capslock' and 'input5::capslock', the lock counts as on when
    // either brightness reads above zero.
    const QDir leds(QStringLiteral("/sys/class/leds"));
    const QStringList names = leds.entryList({QStringLiteral("*::") + kind}, QDir::Dirs | QDir::System);
    // No matching entry means the state cannot be read on this system, which the caller tells
    // apart from off.
    if (names.isEmpty())
        return std::nullopt;
    for (const QString &name : names) {
        QFile f(leds.filePath(name + QStringLiteral("/brightness")));
        if (f.open(QIODevice::ReadOnly) && f.readAll().trimmed().toInt() > 0)
            return true;
    }
    // Entries exist but none is lit, or none could be opened.
    return false;
}

// Calls a public handler of another subsystem's form by name, when it has one.
bool invokeOn(const QString &form, const char *method, std::optional<int> arg = std::nullopt)
{
    // An unregistered form, or one that fails to load, yields false and nothing is called.
    QWidget *w = Screens::load(form);
    if (!w)
        return false;
    // The signature must match exactly: invokeOn("composer_frm", "formatsub_click", 3) looks for
    // formatsub_click(int), so a form that only has formatsub_click() is not called.
    const QByteArray signature = QByteArray(method) + (arg ? "(int)" : "()");
    if (w->metaObject()->indexOfMethod(signature.constData()) < 0)
        return false;
    // The result is whether Qt's invocation succeeded; the method's own return value is not read.
    return arg ? QMetaObject::invokeMethod(w, method, Q_ARG(int, *arg)) : QMetaObject::invokeMethod(w, method);
}
} // namespace

// The hooks give the automatic fetch its view of the mailfrm form: whether it is loaded or
// visible, and loading or unloading it. The first hook is left empty.
menuFrm::menuFrm(QWidget *parent)
    : QMainWindow(parent), m_autoFetch(AutoFetch::Hooks{
                               {},
                               [] { return Screens::isLoaded(QStringLiteral("mailfrm")); },
                               [] { return Screens::isVisible(QStringLiteral("mailfrm")); },
                               [] { Screens::load(QStringLiteral("mailfrm")); },
                               [] { Screens::unload(QStringLiteral("mailfrm")); },
                           })
{
    setObjectName(QStringLiteral("menuFrm"));
    setWindowTitle(QStringLiteral("Lumenquill Wizard"));
    setWindowIcon(program_icon());
    // Filling the screen also where no window manager maximises it.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    setWindowState(Qt::WindowMaximized);

    mdiArea = new QMdiArea(this);
    mdiArea->setObjectName(QStringLiteral("mdiArea"));
    mdiArea->setBackground(palette().brush(QPalette::Dark));
    setCentralWidget(mdiArea);
    // mdiArea must exist before this line, because from here on Screens hands every form it shows
    // to hostChild.
    Screens::setChildHost([this](QWidget *w) { hostChild(w); });

    // Menus are built first, then the composer menu; both register their items in m_items and use
    // the shared handler table.
    buildMenus();
    buildComposerMenu();
    // The panels must exist before updateClock runs below, since it writes into them by index.
    buildStatusBar();

    // Help from anywhere in the main window.
    auto *f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    f1->setObjectName(QStringLiteral("f1_shortcut"));
    connect(f1, &QShortcut::activated, this, [] { show_help(4); });

    set_outlook_import_ok(true);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Ten seconds between automatic fetch ticks. closeEvent stops this timer and may restart it.
    Timer1->setInterval(10000);
    connect(Timer1, &QTimer::timeout, this, &menuFrm::Timer1_Timer);
    Timer1->start();

    m_clock = new QTimer(this);
    m_clock->setObjectName(QStringLiteral("clock_tmr"));
    m_clock->setInterval(1000);
    connect(m_clock, &QTimer::timeout, this, &menuFrm::updateClock);
    m_clock->start();
    // Runs once now so the time and lock panels are filled before the first second passes.
    updateClock();

    // Filtering the whole application lets an Insert press in any window, child forms included,
    // toggle the INS panel.
    qApp->installEventFilter(this);
}

menuFrm::~menuFrm()
{
    // The windows it owns go after this part of it: none may call back into it then.
    disconnect(m_fetchGone);
    // Removed so the application no longer passes events to a window being destroyed.
    qApp->removeEventFilter(this);
    // Forms shown after this are no longer handed to hostChild, whose mdiArea goes with this
    // window.
    Screens::setChildHost(nullptr);
}

QAction *menuFrm::item(const QString &name) const
{
    // QHash::value gives nullptr for an unknown name.
    return m_items.value(name);
}

void menuFrm::setItemHandler(const QString &name, const std::function<void()> &handler)
{
    // Because it is static, a screen can register a handler before the main window is built. An
    // existing handler under the same name is replaced.
    itemHandlers()[name] = handler;
}

QAction *menuFrm::addItem(QMenu *menu, const QString &name, const QString &caption)
{
    QAction *a = menu->addAction(caption);
    a->setObjectName(name);
    // A second item under the same name replaces the first in the lookup, but both stay in their
    // menus.
    m_items.insert(name, a);
    // Only the name is captured, not the handler, so the table is read again on each click.
    connect(a, &QAction::triggered, this, [name] {
        if (auto h = itemHandlers().value(name))
            h();
    });
    return a;
}

QMenu *menuFrm::addMenu(QMenu *parent, const QString &name, const QString &caption)
{
    // A null parent puts the menu on the menu bar; otherwise it becomes a submenu of the parent.
    QMenu *m = parent ? parent->addMenu(caption) : menuBar()->addMenu(caption);
    m->setObjectName(name);
    m->menuAction()->setObjectName(name);
    // The menu's own action is registered under the menu's name, so item("mail") can enable or
    // disable the whole Mail menu.
    m_items.insert(name, m->menuAction());
    m_menus.insert(name, m);
    // Each time a menu opens, its items are re-enabled against the forms registered at that
    // moment.
    connect(m, &QMenu::aboutToShow, this, &menuFrm::refreshItems);
    return m;
}

void menuFrm::opens(const QString &itemName, const QString &form, std::function<void()> action)
{
    // Precondition: addItem has already created an item with this name. Otherwise a is null and
    // the connection fails.
    QAction *a = m_items.value(itemName);
    // The form recorded here is the one refreshItems checks. It need not be the form the action
    // finally shows; mmw, for example, may show step 2.
    m_itemForms.insert(itemName, form);
    // This runs alongside any handler set through setItemHandler under the same name.
    connect(a, &QAction::triggered, this, [action] { action(); });
}

void menuFrm::buildMenus()
{
    menuBar()->setObjectName(QStringLiteral("menubar"));
    // Separators are registered as well, so item("sep3") returns one.
    auto separator = [this](QMenu *menu, const QString &name) {
        QAction *s = menu->addSeparator();
        s->setObjectName(name);
        m_items.insert(name, s);
    };

    QMenu *file = addMenu(nullptr, QStringLiteral("file"), QStringLiteral("&File"));
    QMenu *da = addMenu(file, QStringLiteral("da"), QStringLiteral("&Database"));
    addItem(da, QStringLiteral("import1"), QStringLiteral("&Import"));
    opens(QStringLiteral("import1"), QStringLiteral("ImportMain"), [] { show_modal(QStringLiteral("ImportMain")); });
    addItem(da, QStringLiteral("export"), QStringLiteral("&Export"));
    opens(QStringLiteral("export"), QStringLiteral("export_frm1"), [] { show_modal(QStringLiteral("export_frm1")); });
    addItem(da, QStringLiteral("dma"), QStringLiteral("&Manager"));
    opens(QStringLiteral("dma"), QStringLiteral("DAta1_frm"), [] { Screens::show(QStringLiteral("DAta1_frm")); });
    connect(addItem(file, QStringLiteral("rst_bkp"), QStringLiteral("&Restore from Backup")), &QAction::triggered, this,
            &menuFrm::rst_bkp_Click);
    separator(file, QStringLiteral("sep3"));
    connect(addItem(file, QStringLiteral("exit"), QStringLiteral("E&xit")), &QAction::triggered, this, &QWidget::close);

    QMenu *mail = addMenu(nullptr, QStringLiteral("mail"), QStringLiteral("&Mail"));
    addItem(mail, QStringLiteral("fetchmail"), QStringLiteral("&Fetch Mail"));
    // The item is enabled by whether the fetch window is registered, but a click runs
    // fetchmail_Click.
    opens(QStringLiteral("fetchmail"), QStringLiteral("mfetchinprogress_frm"), [this] { fetchmail_Click(); });
    addItem(mail, QStringLiteral("direct_mail"), QStringLiteral("M&ail Wizard"));
    // A generator already open comes forward as it is, the saved list it shows included.
    opens(QStringLiteral("direct_mail"), QStringLiteral("FilterMails"),
          [] { Screens::show(QStringLiteral("FilterMails")); });
    addItem(mail, QStringLiteral("mmw"), QStringLiteral("&Mail Mapping Wizard"));
    // Recorded against step 1 only; refreshItems also accepts step 2 for this item.
    opens(QStringLiteral("mmw"), QStringLiteral("MapWizardStep1_frm"), [this] { mmw_Click(); });
    QMenu *templ = addMenu(mail, QStringLiteral("menu"), QStringLiteral("Mail &Template Wizard"));
    addItem(templ, QStringLiteral("nt"), QStringLiteral("New Template"));
    opens(QStringLiteral("nt"), QStringLiteral("background_frm"), [] {
        Screens::unload(QStringLiteral("demoform"));
        Screens::show(QStringLiteral("background_frm"));
    });
    addItem(templ, QStringLiteral("ot"), QStringLiteral("Open Existing Template"));
    opens(QStringLiteral("ot"), QStringLiteral("template_Frm"), [] { Screens::show(QStringLiteral("template_Frm")); });
    addItem(mail, QStringLiteral("mauditor_mnu"), QStringLiteral("Mail A&uditor"));
    opens(QStringLiteral("mauditor_mnu"), QStringLiteral("mailfrm"), [this] { mauditor_mnu_Click(); });
    separator(mail, QStringLiteral("sep1"));
    addItem(mail, QStringLiteral("unsubopt_mnu"), QStringLiteral("&Subscription Manager"));
    opens(QStringLiteral("unsubopt_mnu"), QStringLiteral("unsub_frm"),
          [] { Screens::show(QStringLiteral("unsub_frm")); });

    QMenu *label = addMenu(nullptr, QStringLiteral("label"), QStringLiteral("&Labels"));
    addItem(label, QStringLiteral("label1"), QStringLiteral("Label &Formatter"));
    opens(QStringLiteral("label1"), QStringLiteral("LabelPref"),
          [] { prefring::open_from_menu(QStringLiteral("LabelPref")); });
    addItem(label, QStringLiteral("gen_lab"), QStringLiteral("Label &Wizard"));
    opens(QStringLiteral("gen_lab"), QStringLiteral("Labels"), [] { Screens::show(QStringLiteral("Labels")); });
    QAction *lprint = addItem(label, QStringLiteral("lprint"), QStringLiteral("&Print"));
    lprint->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    // Starts disabled. refreshItems never enables it, because it has no recorded form and is not
    // in its forced list.
    lprint->setEnabled(false);

    QMenu *web = addMenu(nullptr, QStringLiteral("webform_mnu"), QStringLiteral("&Web Form"));
    addItem(web, QStringLiteral("frmBuild_mnu"), QStringLiteral("Form &Building Wizard"));
    opens(QStringLiteral("frmBuild_mnu"), QStringLiteral("formbuilding_frm"), [] {
        // The redirect URL and mode are set before the tables are cleared, so they stay set even
        // when clearing fails and the builder is not shown.
        set_form_redirect_url(QStringLiteral("@@"));
        set_form_build_mode(QStringLiteral("build"));
        try {
            clear_form_tables();
        } catch (const platform::LqError &e) {
            error_trap(e, QStringLiteral("menuFrm"), QStringLiteral("frmBuild_mnu_Click"));
            return;
        }
        Screens::show(QStringLiteral("formbuilding_frm"));
    });
    addItem(web, QStringLiteral("amendEx_mnu"), QStringLiteral("&Amend Existing Form"));
    // Same setup as form building, but in amend mode and without clearing the form tables.
    opens(QStringLiteral("amendEx_mnu"), QStringLiteral("SelectTempl_frm"), [] {
        set_form_redirect_url(QStringLiteral("@@"));
        set_form_build_mode(QStringLiteral("amend"));
        Screens::show(QStringLiteral("SelectTempl_frm"));
    });
    separator(web, QStringLiteral("sep2"));
    addItem(web, QStringLiteral("ftp"), QStringLiteral("&FTP Wizard"));
    opens(QStringLiteral("ftp"), QStringLiteral("newtran"), [] { Screens::show(QStringLiteral("newtran")); });

    QMenu *prefs = addMenu(nullptr, QStringLiteral("preferences"), QStringLiteral("&Preferences"));
    addItem(prefs, QStringLiteral("general"), QStringLiteral("General"));
    opens(QStringLiteral("general"), QStringLiteral("Preference"),
          [] { prefring::open_from_menu(QStringLiteral("Preference")); });
    addItem(prefs, QStringLiteral("account"), QStringLiteral("Accounts"));
    opens(QStringLiteral("account"), QStringLiteral("Accounts"),
          [] { prefring::open_from_menu(QStringLiteral("Accounts")); });
    // Where mail is read from and sent through: the stand-in for the mail program's own set-up.
    connect(addItem(prefs, QStringLiteral("mailsettings"), QStringLiteral("&Mail Settings...")), &QAction::triggered,
            this, [this] { platform::editMailSettings(this); });

    QMenu *help = addMenu(nullptr, QStringLiteral("help"), QStringLiteral("&Help"));
    // The key goes into the menu's shortcut column; F1 itself is a window shortcut.
    connect(addItem(help, QStringLiteral("contents"), QStringLiteral("&Contents\tF1")), &QAction::triggered, this,
            [] { show_help(4); });
    connect(addItem(help, QStringLiteral("showtips"), QStringLiteral("&Show Tips")), &QAction::triggered, this, [] {
        // The splash is loaded for its tip component, not shown.
        if (auto *splash = Screens::load<frmSplash>(QStringLiteral("frmSplash")))
            splash->TipOfTheDay1->showTips();
    });
    separator(help, QStringLiteral("sep"));
    connect(addItem(help, QStringLiteral("about"), QStringLiteral("&About")), &QAction::triggered, this,
            [] { Screens::show(QStringLiteral("frmAbout")); });

    // Sets the first enabled state before any menu has been opened.
    refreshItems();
}

void menuFrm::buildComposerMenu()
{
    // Popped up by the composer as its own menu; each item forwards to it.
    composer_mnu = new QMenu(QStringLiteral("composer"), this);
    composer_mnu->setObjectName(QStringLiteral("composer_mnu"));
    composer_mnu->menuAction()->setVisible(false);
    m_menus.insert(QStringLiteral("composer_mnu"), composer_mnu);
    const QString composer = QStringLiteral("composer_frm");
    // Each forwarded item calls the composer form's public method by name. If composer_frm is not
    // registered or lacks the method, the click does nothing. Through addItem, the item also runs
    // any handler set for its name.
    auto forward = [this, composer](QMenu *menu, const QString &name, const QString &caption, const char *method) {
        QAction *a = addItem(menu, name, caption);
        connect(a, &QAction::triggered, this, [composer, method] { invokeOn(composer, method); });
        return a;
    };
    // Works like addMenu, except that it always nests under the given menu and does not hook
    // refreshItems to the menu opening.
    auto sub = [this](QMenu *parent, const QString &name, const QString &caption) {
        QMenu *m = parent->addMenu(caption);
        m->setObjectName(name);
        m->menuAction()->setObjectName(name);
        m_items.insert(name, m->menuAction());
        m_menus.insert(name, m);
        return m;
    };

    QMenu *edit = sub(composer_mnu, QStringLiteral("edit_composer"), QStringLiteral("Edit"));
    forward(edit, QStringLiteral("findtext_composer"), QStringLiteral("Find Text"), "findtext_composer_click")
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    QMenu *view = sub(composer_mnu, QStringLiteral("view_composer"), QStringLiteral("View"));
    QAction *borders = forward(view, QStringLiteral("borders_composer"), QStringLiteral("Borders"), "borders_composer");
    borders->setCheckable(true);
    // Borders starts checked and Document Details unchecked. Qt toggles a checkable action before
    // triggered is emitted, so the composer method sees the new check state.
    borders->setChecked(true);
    QAction *details =
        forward(view, QStringLiteral("docdetails_composer"), QStringLiteral("Document Details"), "docdetails_composer");
    details->setCheckable(true);
    QMenu *insert = sub(composer_mnu, QStringLiteral("ins_c"), QStringLiteral("Insert"));
    forward(insert, QStringLiteral("ins_c_picture"), QStringLiteral("Picture..."), "composer_insert_picture");
    forward(insert, QStringLiteral("ins_c_anchor"), QStringLiteral("Anchor..."), "composer_insert_anchor");

    QMenu *format = sub(composer_mnu, QStringLiteral("format_composer"), QStringLiteral("Format"));
    // The composer's Format_click runs just before the menu appears, each time it opens.
    connect(format, &QMenu::aboutToShow, this, [composer] { invokeOn(composer, "Format_click"); });
    // Sixteen checkable slots, named formatsub_0 to formatsub_15, start with no caption. Each one
    // sends its index to formatsub_click(int).
    for (int i = 0; i < 16; ++i) {
        QAction *a = format->addAction(QString());
        a->setObjectName(QStringLiteral("formatsub_%1").arg(i));
        a->setCheckable(true);
        m_items.insert(a->objectName(), a);
        connect(a, &QAction::triggered, this, [composer, i] { invokeOn(composer, "formatsub_click", i); });
    }
    QMenu *table = sub(composer_mnu, QStringLiteral("table"), QStringLiteral("Table"));
    // As with Format, the composer's table_click runs each time before the Table menu appears.
    connect(table, &QMenu::aboutToShow, this, [composer] { invokeOn(composer, "table_click"); });
    const QStringList tableItems = {QStringLiteral("Insert Table..."), QStringLiteral("-"),
                                    QStringLiteral("Insert Row"),      QStringLiteral("Insert Column"),
                                    QStringLiteral("Insert Cell"),     QStringLiteral("-"),
                                    QStringLiteral("Delete Rows"),     QStringLiteral("Delete Columns"),
                                    QStringLiteral("Delete Cells")};
    // The index counts separators, so Insert Row sends 2 and Delete Rows sends 6; tablesub_1 and
    // tablesub_5 are the separators.
    for (int i = 0; i < tableItems.size(); ++i) {
        QAction *a =
            tableItems.at(i) == QLatin1String("-") ? table->addSeparator() : table->addAction(tableItems.at(i));
        a->setObjectName(QStringLiteral("tablesub_%1").arg(i));
        m_items.insert(a->objectName(), a);
        connect(a, &QAction::triggered, this, [composer, i] { invokeOn(composer, "table_sub_click", i); });
    }
}

void menuFrm::buildStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    const QStringList texts = {QStringLiteral("Lumenquill Wizard"), QStringLiteral("CAPS"), QStringLiteral("NUM"),
                               QStringLiteral("INS"), QString()};
    // Panel 0 takes the spare width on the left. Panels 1 to 4 sit permanently on the right: the
    // time panel at least 90 pixels wide, the lock panels at least 48.
    for (int i = 0; i < 5; ++i) {
        auto *panel = new QLabel(texts.at(i), bar);
        panel->setObjectName(QStringLiteral("StatusBar1_panel%1").arg(i + 1));
        panel->setContentsMargins(6, 0, 6, 0);
        panel->setAlignment(Qt::AlignCenter);
        // Stored before the branch so updateClock and eventFilter can reach each panel by index.
        statusPanels[i] = panel;
        if (i == 0) {
            panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            bar->addWidget(panel, 1);
        } else {
            panel->setMinimumWidth(i == 4 ? 90 : 48);
            bar->addPermanentWidget(panel);
        }
    }
}

void menuFrm::updateClock()
{
    // Uses the default locale's short time format, redrawn each second by m_clock.
    statusPanels[4]->setText(QLocale().toString(QTime::currentTime(), QLocale::ShortFormat));
    // A lock whose light cannot be read is shown greyed, as when it is off.
    statusPanels[1]->setEnabled(ledState(QStringLiteral("capslock")).value_or(false));
    statusPanels[2]->setEnabled(ledState(QStringLiteral("numlock")).value_or(false));
    // INS has no light to read, so it shows the state that eventFilter keeps.
    statusPanels[3]->setEnabled(m_insert);
}

bool menuFrm::eventFilter(QObject *watched, QEvent *event)
{
    // Only the delivery to a top-level window counts. The application filter can see the same
    // press again at each widget it is passed up through, so checking for the window toggles at
    // most once per press. Autorepeat while the key is held is ignored.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Insert &&
        !static_cast<QKeyEvent *>(event)->isAutoRepeat() && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->isWindow()) {
        // m_insert starts true, so the first press turns INS off.
        m_insert = !m_insert;
        statusPanels[3]->setEnabled(m_insert);
    }
    // The event always goes on to its receiver; the filter only watches.
    return QMainWindow::eventFilter(watched, event);
}

void menuFrm::refreshItems()
{
    // Each item recorded by opens is enabled exactly when its form is registered at this moment.
    for (auto it = m_itemForms.cbegin(); it != m_itemForms.cend(); ++it) {
        bool live = Screens::isRegistered(it.value());
        // mmw_Click can open either step, so the item stays usable when only step 2 is registered.
        if (it.key() == QLatin1String("mmw"))
            live = live || Screens::isRegistered(QStringLiteral("MapWizardStep2_frm"));
        m_items.value(it.key())->setEnabled(live);
    }
    // Items that other screens handle follow their handlers (Print stays as the
    // label wizard leaves it).
    for (const QString &name : {QStringLiteral("contents"), QStringLiteral("about")})
        m_items.value(name)->setEnabled(true);
}

void menuFrm::hostChild(QWidget *w)
{
    // A form that is already hosted still sits in its frame. It is brought back and activated
    // instead of being wrapped a second time.
    if (auto *frame = qobject_cast<QMdiSubWindow *>(w->parentWidget())) {
        // A form shown again comes back from its minimised frame too.
        if (frame->isMinimized())
            frame->showNormal();
        else
            frame->show();
        mdiArea->setActiveSubWindow(frame);
        return;
    }
    // Fixed means the form cannot be resized (equal minimum and maximum sizes) or is the
    // Preferences page. Such frames get only title, system menu and close hints, and they skip the
    // size adjustments below.
    const bool fixed = w->minimumSize() == w->maximumSize() || w->windowTitle() == QLatin1String("Preferences");
    // A form that placed itself on the screen before it was hosted keeps that place,
    // taken into the client area; otherwise the area's own cascade places it.
    const bool placed = w->testAttribute(Qt::WA_Moved);
    // Read before the form is put into a frame, since pos() is then relative to that frame.
    const QPoint wanted = w->pos();
    Qt::WindowFlags flags = Qt::SubWindow;
    if (fixed)
        flags |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    // A size set on the form before hosting is remembered, unless the form is fixed. An invalid
    // QSize means no size was given.
    const QSize given = w->testAttribute(Qt::WA_Resized) && !fixed ? w->size() : QSize();
    QMdiSubWindow *frame = mdiArea->addSubWindow(w, flags);
    frame->setWindowIcon(program_icon());
    // A form that deletes itself on close takes its frame with it, or an empty frame stays.
    // Looked at after the deletion has run: when the frame itself went, nothing is left to do.
    connect(w, &QObject::destroyed, mdiArea, [alive = QPointer<QMdiSubWindow>(frame)] {
        QTimer::singleShot(0, [alive] {
            if (alive) {
                alive->hide();
                alive->deleteLater();
            }
        });
    });
    // Fits the frame to the form's size hint first; the steps below then correct from there.
    frame->adjustSize();
    // A form given a starting size opens at it (adjustSize shrinks it to its hint).
    if (given.isValid()) {
        // Only growth is added. Given 600x400 and a form that is 500x420 after adjustSize, more is
        // (100,-20) raised to (100,0), so the frame grows 100 pixels wide and keeps its height.
        const QSize more = (given - w->size()).expandedTo(QSize(0, 0));
        frame->resize(frame->size() + more);
    }
    // Nothing larger than the client area that can be smaller: its buttons stay in sight.
    if (!fixed)
        frame->resize(frame->size().boundedTo(mdiArea->viewport()->size()).expandedTo(frame->minimumSizeHint()));
    // The preference pages sit at the top-left corner of the client area.
    const QSize room = mdiArea->viewport()->size();
    // Clamps a position so the frame lies within the viewport. With an 800x600 viewport and a
    // 300x200 frame, (700,-10) becomes (500,0). A frame wider or taller than the viewport is
    // pinned to 0 on that axis.
    const auto inside = [&](QPoint at) {
        return QPoint(std::clamp(at.x(), 0, std::max(0, room.width() - frame->width())),
                      std::clamp(at.y(), 0, std::max(0, room.height() - frame->height())));
    };
    if (w->windowTitle() == QLatin1String("Preferences"))
        frame->move(0, 0);
    else if (placed)
        frame->move(inside(mdiArea->viewport()->mapFromGlobal(wanted)));
    // Shown before the final clamp, since a frame that was not moved here gets its place from the
    // area when it is shown.
    frame->show();
    // The area's own cascade may put a large form partly outside it.
    frame->move(inside(frame->pos()));
    mdiArea->setActiveSubWindow(frame);
}

void menuFrm::fetchmail_Click()
{
    // A fetch from the menu is not an auditor run; mauditor_mnu_Click sets the opposite.
    set_auditor_mode(false);
    // The wait cursor stays on until the fetch window is destroyed. Each early return below
    // removes it first.
    setCursor(Qt::WaitCursor);
    try {
        write_fetch_animation_page();
    } catch (const platform::LqError &e) {
        unsetCursor();
        error_trap(e, QStringLiteral("menuFrm"), QStringLiteral("fetchmail_Click"));
        return;
    }
    platform::ScreenWait::handlePending();
    const QString fetch = QStringLiteral("mfetchinprogress_frm");
    QWidget *w = Screens::load(fetch);
    if (!w) {
        unsetCursor();
        return;
    }
    // The pointer comes back when the fetch window goes.
    disconnect(m_fetchGone);
    // Kept in m_fetchGone, replacing any earlier connection, so the destructor can cut it if this
    // window goes first.
    m_fetchGone = connect(w, &QObject::destroyed, this, [this] { unsetCursor(); });
    // The fetch window's own Timer1 is started from here, if the window has one by that name.
    if (auto *timer = w->findChild<QTimer *>(QStringLiteral("Timer1")))
        timer->start();
    Screens::show(fetch);
}

void menuFrm::mauditor_mnu_Click()
{
    // Marks the run as an auditor run before the form loads, the reverse of fetchmail_Click.
    set_auditor_mode(true);
    if (!Screens::load(QStringLiteral("mailfrm")))
        return;
    // sitm_click runs before the form is shown, and only if mailfrm has such a method.
    invokeOn(QStringLiteral("mailfrm"), "sitm_click");
    // show_modal either blocks until mailfrm closes, when it is a dialog, or returns at once.
    show_modal(QStringLiteral("mailfrm"));
}

void menuFrm::mmw_Click()
{
    int maps = 0;
    try {
        maps = contact_table_count();
    } catch (const platform::LqError &e) {
        error_trap(e, QStringLiteral("menuFrm"), QStringLiteral("mmw_Click"));
        return;
    }
    // A count of 1 or more opens step 2; a count of 0 opens step 1. If counting fails, the error
    // is reported above and no step opens.
    Screens::show(maps >= 1 ? QStringLiteral("MapWizardStep2_frm") : QStringLiteral("MapWizardStep1_frm"));
}

void menuFrm::Timer1_Timer()
{
    try {
        // A successful tick clears the remembered error. So errors A, A, A give one report, but A,
        // success, A give two.
        m_autoFetch.tick();
        m_lastTickError.clear();
    } catch (const platform::LqError &e) {
        // Told once, not every ten seconds; the timer goes on.
        if (e.description() != m_lastTickError) {
            m_lastTickError = e.description();
            error_trap(e, QStringLiteral("menuFrm"), QStringLiteral("Timer1_Timer"));
        }
    }
}

void menuFrm::rst_bkp_Click()
{
    // A non-empty reason from restore_blocked stops the restore before any file is asked for.
    if (const QString blocked = restore_blocked(); !blocked.isEmpty()) {
        msgbox(blocked, MsgButtons::Ok, QString(), MsgIcon::Warning);
        return;
    }
    // Offers the proposed restore file and shows *.mdb files. An empty result means the dialog was
    // cancelled.
    const QString chosen = Prompts::instance().openFile(QStringLiteral("Restore from Backup"), proposed_restore_file(),
                                                        QStringLiteral("*.mdb"));
    if (chosen.isEmpty())
        return;
    // Every result except Ok shows its own message and ends the restore with nothing changed.
    switch (check_restore_source(chosen)) {
    case RestoreCheck::Missing:
        msgbox(QStringLiteral("File not found"));
        return;
    case RestoreCheck::InUse:
        msgbox(QStringLiteral("This is the database the program is using. Please choose a backup copy."),
               MsgButtons::Ok, QString(), MsgIcon::Warning);
        return;
    case RestoreCheck::NotOurs:
        msgbox(QStringLiteral("The chosen file is not a Lumenquill Wizard database."), MsgButtons::Ok, QString(),
               MsgIcon::Warning);
        return;
    case RestoreCheck::Damaged:
        msgbox(damaged_backup_text(), MsgButtons::Ok, QString(), MsgIcon::Warning);
        return;
    case RestoreCheck::Unfinished:
        msgbox(unfinished_backup_text(chosen), MsgButtons::Ok, QString(), MsgIcon::Warning);
        return;
    case RestoreCheck::Ok:
        break;
    }
    // Unsent mail is asked about before the final confirmation; refusing ends the restore here.
    if (!may_lose_unsent_mail(UnsentMailLoss::Restore))
        return;
    // Only an explicit Yes goes on. The message names the folder where the current database is
    // kept.
    if (msgbox(QStringLiteral("Are you sure to restore this database?\n\nWhat happened since the backup is kept: "
                              "mails already sent, unsubscribe requests and the entry numbers given out. The "
                              "current database is kept as a dated copy in:\n%1")
                   .arg(QDir::toNativeSeparators(replaced_copy_folder(chosen))),
               MsgButtons::YesNo, QStringLiteral("Confirm Restore"), MsgIcon::Question) != MsgAnswer::Yes)
        return;
    QStringList notCarried;
    QString kept;
    try {
        // Returns the location of the kept copy and fills notCarried through the pointer. Both are
        // then passed to tell_not_carried.
        kept = restore_database(chosen, &notCarried);
    } catch (const platform::LqError &e) {
        error_trap(e, QStringLiteral("menuFrm"), QStringLiteral("rst_bkp_Click"));
        return;
    }
    tell_not_carried(notCarried, kept);
    msgbox(QStringLiteral("Database will be restored once you restart the application. Click here to close the "
                          "application."));
    // The program ends right after the message, which tells the user the restore completes on
    // restart.
    end_program(0);
}

void menuFrm::closeEvent(QCloseEvent *event)
{
    // The automatic fetch is paused while the user is asked, and resumed only if it was running
    // before.
    const bool ticking = Timer1->isActive();
    Timer1->stop();
    // A mail written and not sent is not thrown away unasked; No leaves everything as it was.
    if (!may_lose_unsent_mail(UnsentMailLoss::ProgramEnd)) {
        event->ignore();
        if (ticking)
            Timer1->start();
        return;
    }
    // Accepted before the backup question, so the close goes ahead whichever answer is given.
    event->accept();
    if (msgbox(QStringLiteral("Would you like to backup your data?"), MsgButtons::YesNo, QString(),
               MsgIcon::Question) == MsgAnswer::Yes) {
        // The exit window is a tool window, which does not keep the program running: without
        // this the program would quit with the main window, before the backup is made. The
        // exit window ends the program itself.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        // Nothing here ends the program on this path; Exit_frm does it.
        Screens::show(QStringLiteral("Exit_frm"));
        return;
    }
    // No backup was wanted, so the program ends at once.
    end_program(0);
}

} // namespace core
