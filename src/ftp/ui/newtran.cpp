/*
 * An FTP window with a local pane and a remote pane side by side, a status list and a row of
 * connection buttons. Slow server work goes through remote and remoteWork, which run a job through
 * core::aside inside ScreenTask coroutines; m_remoteWork and m_transferring mark that such work is
 * running. Connect drops any session and opens the profile dialog. start_tran logs in, lists the
 * start folder through list_remote_dir and fillremote, and sets flag to "C". Exit, Disconnect and
 * closing the window first ask running work to stop and record the request, which
 * runDeferredAction carries out once nothing runs. Status lines pass through listadd, which
 * batches them while a transfer runs.
 */
#include "ftp/ui/newtran.h"

#include "core/help.h"
#include "core/prompts.h"
#include "core/settings.h"
#include "core/ui/chosenitem.h"
#include "core/ui/screens.h"
#include "ftp/ftpsession.h"
#include "ftp/ui/frmproxy.h"
#include "ftp/ui/profileform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace ftp {

namespace {

QTreeWidget *makeList(QWidget *parent, const char *name, bool multi)
{
    auto *list = new QTreeWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setRootIsDecorated(false);
    // Lists start with no columns. ensureColumns gives each one its single titled column once the
    // pane is in use.
    list->setColumnCount(0);
    list->setHeaderHidden(false);
    list->setSelectionMode(multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    list->setMinimumHeight(120);
    return list;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

// The stretch after the buttons keeps them packed at the top of their column.
QVBoxLayout *buttonColumn(std::initializer_list<QPushButton *> buttons)
{
    auto *column = new QVBoxLayout;
    for (QPushButton *b : buttons)
        column->addWidget(b);
    column->addStretch();
    return column;
}

// One pane: the lines above span both columns; below them the folders and then the
// files, each list with its buttons beside it and both lists sharing the height.
void layPane(QGroupBox *frame, std::initializer_list<QWidget *> above, QTreeWidget *folders,
             std::initializer_list<QPushButton *> folderButtons, QTreeWidget *files,
             std::initializer_list<QPushButton *> fileButtons)
{
    // Each widget above takes a full row spanning both columns, and row counts those rows before
    // the lists are placed.
    auto *grid = new QGridLayout(frame);
    int row = 0;
    for (QWidget *w : above)
        grid->addWidget(w, row++, 0, 1, 2);
    grid->addWidget(folders, row, 0);
    grid->addLayout(buttonColumn(folderButtons), row, 1);
    // Both list rows get stretch 1, so spare height is split evenly between folders and files.
    grid->setRowStretch(row++, 1);
    grid->addWidget(files, row, 0);
    grid->addLayout(buttonColumn(fileButtons), row, 1);
    grid->setRowStretch(row, 1);
}

} // namespace

newtran::newtran(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("newtran"));
    setWindowTitle(QStringLiteral("FTP - Lumenquill Wizard"));

    Frame1 = new QGroupBox(QStringLiteral("Local"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    drv = new QComboBox(Frame1);
    drv->setObjectName(QStringLiteral("drv"));
    Text2 = new QLineEdit(Frame1);
    Text2->setObjectName(QStringLiteral("Text2"));
    // Read-only: the local path changes only through navigation, and getlocal writes it.
    Text2->setReadOnly(true);
    ListView3 = makeList(Frame1, "ListView3", false);
    ListView4 = makeList(Frame1, "ListView4", true);
    Command12 = makeButton(Frame1, "Command12", QStringLiteral("Chgdir"));
    Command10 = makeButton(Frame1, "Command10", QStringLiteral("Mkdir"));
    Command9 = makeButton(Frame1, "Command9", QStringLiteral("Rename"));
    Command14 = makeButton(Frame1, "Command14", QStringLiteral("Deldir"));
    Command20 = makeButton(Frame1, "Command20", QStringLiteral("Rename"));
    Command8 = makeButton(Frame1, "Command8", QStringLiteral("Del"));
    Command13 = makeButton(Frame1, "Command13", QStringLiteral("Refresh"));
    layPane(Frame1, {drv, Text2}, ListView3, {Command12, Command10, Command9, Command14}, ListView4,
            {Command20, Command8, Command13});

    Frame2 = new QGroupBox(QStringLiteral("Remote"), this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    // The remote box starts at "/". start_tran reuses its text only when it is longer than one
    // character and belongs to the same account.
    Text4 = new QLineEdit(QStringLiteral("/"), Frame2);
    Text4->setObjectName(QStringLiteral("Text4"));
    ListView1 = makeList(Frame2, "ListView1", false);
    ListView2 = makeList(Frame2, "ListView2", true);
    Command11 = makeButton(Frame2, "Command11", QStringLiteral("Chgdir"));
    Command3 = makeButton(Frame2, "Command3", QStringLiteral("Mkdir"));
    Command4 = makeButton(Frame2, "Command4", QStringLiteral("Rename"));
    Command7 = makeButton(Frame2, "Command7", QStringLiteral("Deldir"));
    Command21 = makeButton(Frame2, "Command21", QStringLiteral("Rename"));
    Command5 = makeButton(Frame2, "Command5", QStringLiteral("Del"));
    Command6 = makeButton(Frame2, "Command6", QStringLiteral("Refresh"));
    layPane(Frame2, {Text4}, ListView1, {Command11, Command3, Command4, Command7}, ListView2,
            {Command21, Command5, Command6});

    // The arrow buttons sit between the panes and stay disabled until a login succeeds.
    upload_b = makeButton(this, "upload_b", QStringLiteral("\u00BB"));
    download_b = makeButton(this, "download_b", QStringLiteral("\u00AB"));
    for (QPushButton *b : {upload_b, download_b}) {
        QFont f = b->font();
        f.setBold(true);
        b->setFont(f);
        b->setFixedWidth(40);
    }
    auto *middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(upload_b);
    middle->addWidget(download_b);
    middle->addStretch();

    auto *panes = new QHBoxLayout;
    panes->addWidget(Frame1, 1);
    panes->addLayout(middle);
    panes->addWidget(Frame2, 1);

    slist = new QListWidget(this);
    slist->setObjectName(QStringLiteral("slist"));
    slist->setMinimumHeight(90);
    // Filtered so that typed characters do not jump through the status lines.
    slist->installEventFilter(this);

    Option1 = new QRadioButton(QStringLiteral("Ascii"), this);
    Option1->setObjectName(QStringLiteral("Option1"));
    // Ascii is checked at the start. transfer_type is written only by the two radio buttons' click
    // slots.
    Option1->setChecked(true);
    Option2 = new QRadioButton(QStringLiteral("Binary"), this);
    Option2->setObjectName(QStringLiteral("Option2"));
    Command15 = makeButton(this, "Command15", QStringLiteral("Connect"));
    Command18 = makeButton(this, "Command18", QStringLiteral("Options"));
    help_b = makeButton(this, "help_b", QStringLiteral("Help"));
    Command19 = makeButton(this, "Command19", QStringLiteral("About"));
    Command17 = makeButton(this, "Command17", QStringLiteral("Exit"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Option1);
    buttons->addWidget(Option2);
    buttons->addStretch();
    for (QPushButton *b : {Command15, Command18, help_b, Command19, Command17})
        buttons->addWidget(b);

    progress_l = new QLabel(this);
    progress_l->setObjectName(QStringLiteral("progress_l"));

    auto *layout = new QVBoxLayout(this);
    // The panes take three parts of the spare height for each one part the status list gets.
    layout->addLayout(panes, 3);
    layout->addWidget(progress_l);
    layout->addWidget(new QLabel(QStringLiteral("Status"), this));
    layout->addWidget(slist, 1);
    layout->addLayout(buttons);
    resize(760, 560);

    connect(Command15, &QPushButton::clicked, this, &newtran::Command15_Click);
    connect(Command17, &QPushButton::clicked, this, &newtran::Command17_Click);
    connect(Command18, &QPushButton::clicked, this, &newtran::Command18_Click);
    connect(Command19, &QPushButton::clicked, this, &newtran::Command19_Click);
    connect(help_b, &QPushButton::clicked, this, &newtran::help_b_Click);
    connect(Option1, &QRadioButton::clicked, this, &newtran::Option1_Click);
    connect(Option2, &QRadioButton::clicked, this, &newtran::Option2_Click);
    connect(upload_b, &QPushButton::clicked, this, [this] { upload_b_Click(); });
    connect(download_b, &QPushButton::clicked, this, [this] { download_b_Click(); });
    connect(Command11, &QPushButton::clicked, this, [this] { Command11_Click(); });
    connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
    connect(Command4, &QPushButton::clicked, this, [this] { Command4_Click(); });
    connect(Command7, &QPushButton::clicked, this, [this] { Command7_Click(); });
    connect(Command21, &QPushButton::clicked, this, [this] { Command21_Click(); });
    connect(Command5, &QPushButton::clicked, this, [this] { Command5_Click(); });
    connect(Command6, &QPushButton::clicked, this, [this] { Command6_Click(); });
    connect(Text4, &QLineEdit::returnPressed, this, [this] { Text4_Enter(); });
    // Marks the box as edited by hand. list_remote_dir clears the mark once the box's contents
    // have been acted on.
    connect(Text4, &QLineEdit::textEdited, this, [this] { m_remotePathTyped = true; });
    // A double-click on a remote folder runs the same handler as the Chgdir button.
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] { Command11_Click(); });
    connect(Command12, &QPushButton::clicked, this, &newtran::Command12_Click);
    connect(Command10, &QPushButton::clicked, this, &newtran::Command10_Click);
    connect(Command9, &QPushButton::clicked, this, &newtran::Command9_Click);
    connect(Command14, &QPushButton::clicked, this, &newtran::Command14_Click);
    connect(Command20, &QPushButton::clicked, this, &newtran::Command20_Click);
    connect(Command8, &QPushButton::clicked, this, &newtran::Command8_Click);
    connect(Command13, &QPushButton::clicked, this, &newtran::Command13_Click);
    connect(ListView3, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (const QTreeWidgetItem *item = core::chosen_item(ListView3))
            navigateLocal(item->text(0));
    });
    fill_drives();
    // The local pane starts on the user's own folder rather than empty; a start folder
    // handed over by the publisher replaces it on connecting.
    if (const int home = drv->findData(QDir::homePath()); home >= 0)
        drv->setCurrentIndex(home);
    // Called directly because setCurrentIndex emits no activated signal.
    drv_Change();
    openStartupFolder();
    // Enter on a folder list opens the entry, as a double-click does.
    ListView1->installEventFilter(this);
    ListView3->installEventFilter(this);
    // Connected after the start-up calls, so only the user's choices in the drive box reach
    // drv_Change through this signal.
    connect(drv, &QComboBox::activated, this, &newtran::drv_Change);

    // The remote pane and both arrows stay disabled until a login succeeds.
    setRemoteEnabled(false);
    // Session status lines go to this window's list. The destructor removes the callback so the
    // session keeps none into a destroyed window.
    FtpSession::instance().setStatusCallback([this](const QString &line) { listadd(line); });
    // The profile dialog opens once the window is up.
    QTimer::singleShot(0, this, &newtran::Form_Load);
}

newtran::~newtran()
{
    FtpSession::instance().setStatusCallback(nullptr);
}

void newtran::Form_Load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    showProfileDialog();
    // exec blocks until the profile dialog closes, so this line appears after the dialog returns.
    listadd(QStringLiteral("Loading"));
}

// Back from one of its dialogs the window holds the keyboard again: it would go back to what held
// it before the dialog opened over the window just shown, the main window or another form in it.
void newtran::takeKeyboard()
{
    // A hidden window is left alone.
    if (!isVisible())
        return;
    // Hosted in the main window's area, its frame is made the active one there.
    if (auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget())) {
        if (QMdiArea *area = frame->mdiArea())
            area->setActiveSubWindow(frame);
    }
    window()->raise();
    window()->activateWindow();
    // Focus that is already inside the window is left where it is.
    if (!isAncestorOf(QApplication::focusWidget())) {
        // The widget that had the keyboard in it last, else the first that takes it.
        QWidget *to = focusWidget() && focusWidget() != this ? focusWidget() : nextInFocusChain();
        // nextInFocusChain can lead outside the window, hence the ancestor check before it is
        // used.
        if (to && isAncestorOf(to))
            to->setFocus(Qt::ActiveWindowFocusReason);
        else
            setFocus(Qt::ActiveWindowFocusReason);
    }
}

void newtran::showProfileDialog()
{
    {
        // The dialog lives in its own block, so it is destroyed before the keyboard is taken back
        // and no dialog window is left to compete for activation.
        profileform dialog(this);
        dialog.exec();
    }
    takeKeyboard();
}

void newtran::listadd(const QString &text)
{
    // With no transfer running, each line shows at once. During a transfer, lines collect and the
    // first one queued arms a single 100 ms flush, so 40 lines arriving within that time become
    // one update of the list instead of 40.
    m_pendingStatus << text;
    if (!m_transferring)
        flushStatus();
    else if (m_pendingStatus.size() == 1)
        QTimer::singleShot(100, this, &newtran::flushStatus);
}

void newtran::flushStatus()
{
    // The queue can be empty when a direct flush emptied it before the timer fired.
    if (m_pendingStatus.isEmpty())
        return;
    QListWidgetItem *item = nullptr;
    for (const QString &text : std::as_const(m_pendingStatus)) {
        item = new QListWidgetItem(text, slist);
        // Measured once here: each layout of the list then reads the size instead of
        // shaping every line's text again.
        item->setSizeHint(slist->sizeHintForIndex(slist->model()->index(slist->row(item), 0)));
    }
    m_pendingStatus.clear();
    // The last line becomes current without being selected, and the list scrolls to it. NoUpdate
    // together with clearSelection keeps any highlight off.
    slist->setCurrentItem(item, QItemSelectionModel::NoUpdate);
    slist->clearSelection();
    slist->scrollToItem(item);
}

void newtran::setRemoteEnabled(bool on)
{
    // Disabling Frame2 disables every remote child widget in one call. The arrows sit outside it,
    // so they are set separately.
    Frame2->setEnabled(on);
    upload_b->setEnabled(on);
    download_b->setEnabled(on);
}

void newtran::ensureColumns(QTreeWidget *list, const QString &title)
{
    // The reset is skipped when the list already has this single title, so calling this on every
    // connection keeps a width the user dragged.
    if (list->columnCount() == 1 && list->headerItem()->text(0) == title)
        return;
    list->setColumnCount(1);
    list->setHeaderLabels({title});
    list->header()->resizeSection(0, 233);
}

void newtran::addEntry(QTreeWidget *list, const QString &name, bool folder)
{
    auto *item = new QTreeWidgetItem(list, {name});
    // Looked up once per listing's worth of entries: the style reads its pictures anew each time.
    QIcon &icon = folder ? m_folderIcon : m_fileIcon;
    if (icon.isNull())
        icon = style()->standardIcon(folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    item->setIcon(0, icon);
}

core::ScreenTask<> newtran::start_tran()
{
    setRemoteEnabled(true);
    ensureColumns(ListView1, QStringLiteral("^ Folder name"));
    ensureColumns(ListView2, QStringLiteral("^ File name"));
    FtpSession &session = FtpSession::instance();
    // The folder in the box was shown for one login; another host or user starts in
    // its own login folder.
    const QString account = session.ftp_host().trimmed().toLower() + QLatin1Char('\n') + session.ftp_user();
    // The folder in the box is kept only for the same trimmed, lower-cased host and the exact same
    // user, and only when it is more than one character. For example, "/pub/" for the same account
    // is reopened, while "/" or another host gives an empty start, meaning the login folder.
    const QString start = Text4->text().size() > 1 && account == m_remoteAccount ? Text4->text() : QString();
    // The profile dialog's Cancel stays usable during the login: it stops a server
    // that does not answer as it stops the first listing.
    const bool connected = co_await login();
    // A failed login clears the remote lists, the box and flag. A stop by the user is reported in
    // the status list rather than in a failure box.
    if (!connected) {
        if (session.stopRequested()) {
            listadd(QStringLiteral("Login stopped by the user"));
        } else {
            core::msgbox(QStringLiteral("Connection Failed"));
            if (!session.lastError().isEmpty())
                listadd(session.lastError());
        }
        ListView1->clear();
        ListView2->clear();
        Text4->clear();
        setRemoteEnabled(false);
        flag.clear();
        co_return;
    }
    // Recorded only after a successful login, so a failed attempt keeps the earlier account's
    // folder for comparison.
    m_remoteAccount = account;
    try {
        const bool listed = co_await list_remote_dir(start);
        // list_remote_dir sets m_listingStopped when the user stopped either the folder change or
        // the listing.
        if (m_listingStopped) {
            // Cancelled while the first listing ran: the window stays unconnected.
            disconnectQuietly();
            // The stop request is cleared so the next server call does not find it still set.
            FtpSession::instance().clearStop();
            ListView1->clear();
            ListView2->clear();
            Text4->clear();
            setRemoteEnabled(false);
            co_return;
        }
        // list_remote_dir also returns true when the folder change was refused, with no names
        // gathered. The current server folder is then shown with empty lists.
        if (listed) {
            Text4->setText(getremotepath());
            // remote_start_path marks the top: while the box shows it, fillremote and
            // list_remote_dir add no ".." entry.
            remote_start_path = Text4->text();
            fillremote();
        } else if (start.isEmpty()) {
            // An empty login folder is still the top: nothing above it to offer.
            if (const QString here = getremotepath(); !here.isEmpty()) {
                Text4->setText(here);
                remote_start_path = here;
                fillremote();
            }
        }
        ensureColumns(ListView3, QStringLiteral("^ Folder name"));
        ensureColumns(ListView4, QStringLiteral("^ File name"));
        // The start folder setting is applied to the local pane only after a successful
        // connection.
        const QString startup = core::setting(QStringLiteral("startup_dir"));
        if (!startup.trimmed().isEmpty()) {
            // The place (drive) holding the start folder.
            int place = 0;
            for (int i = 0; i < drv->count(); ++i) {
                QString root = drv->itemData(i).toString();
                if (!root.endsWith(QLatin1Char('/')))
                    root += QLatin1Char('/');
                const QString start = startup.endsWith(QLatin1Char('/')) ? startup : startup + QLatin1Char('/');
                if (start.startsWith(root) && root.size() > drv->itemData(place).toString().size())
                    place = i;
            }
            if (place != drv->currentIndex())
                drv->setCurrentIndex(place);
            // A missing folder is only reported. The drive index may already have changed, but the
            // local lists keep their current entries.
            if (QFileInfo(startup).isDir())
                getlocal(startup.endsWith(QLatin1Char('/')) ? startup : startup + QLatin1Char('/'));
            else
                listadd(QStringLiteral("Initial directory ") + startup + QStringLiteral(" not found"));
        }
        // flag "C" is what Exit and the close box test to decide whether to disconnect.
        flag = QStringLiteral("C");
        Command15->setText(QStringLiteral("Disconnect"));
        setRemoteEnabled(true);
    } catch (const std::exception &) {
        // Reached only by exceptions from the try block. flag stays unset, so Exit and the close
        // box do not disconnect, and the remote pane stays enabled.
        core::msgbox(QStringLiteral("Unable to connect to remote host. Check the entries"));
    }
}

void newtran::clear_remote_lists()
{
    remote_names.clear();
    remote_attributes.clear();
}

// path is taken by value, so the string lives in the coroutine frame while the lambda holds it by
// reference across the suspension.
core::ScreenTask<bool> newtran::change_remote_dir(QString path)
{
    // Awaited into locals, never in a condition: GCC 12 destroys a task awaited there too early.
    const bool changed = co_await remoteWork([&] { return FtpSession::instance().changeDir(path.toUtf8()); });
    if (changed)
        co_return true;
    // A stopped change stays silent here; list_remote_dir reports the stop.
    if (!FtpSession::instance().stopRequested())
        listadd(QStringLiteral("Unable to change to directory"));
    co_return false;
}

// Returns false when the change was stopped, when no listing came back, or when an uninterrupted
// listing was empty. Otherwise it returns true, including for a refused change (m_changeRefused
// set, no names) and for a stopped or timed-out listing with whatever entries arrived.
core::ScreenTask<bool> newtran::list_remote_dir(QString path)
{
    clear_remote_lists();
    // Whatever the box held has now been acted on.
    m_remotePathTyped = false;
    m_changeRefused = false;
    m_listingStopped = false;
    bool changed = true;
    if (!path.isEmpty())
        changed = co_await change_remote_dir(path);
    if (!changed) {
        if (FtpSession::instance().stopRequested()) {
            m_listingStopped = true;
            listadd(QStringLiteral("Folder change stopped by the user"));
            co_return false;
        }
        m_changeRefused = true;
        listadd(QStringLiteral("Unable to change to requested dir"));
        co_return true;
    }
    const std::optional<platform::FtpListing> listing = co_await listRemote();
    // A listing can both stop and carry entries. The flag makes start_tran treat the connection as
    // cancelled.
    m_listingStopped = listing && listing->stopped;
    if (m_listingStopped)
        listadd(QStringLiteral("Listing stopped by the user"));
    if (listing && listing->cutAfterSeconds > 0)
        listadd(QStringLiteral("The listing took longer than %1 seconds and was cut: ").arg(listing->cutAfterSeconds) +
                (listing->entries.isEmpty()
                     ? QStringLiteral("no entry had arrived")
                     : QStringLiteral("only the first %1 entries are listed").arg(listing->entries.size())));
    if (listing && listing->leftOut > 0)
        listadd(QStringLiteral("%1 entries with names that cannot be used safely were left out").arg(listing->leftOut));
    if (listing && listing->cut)
        listadd(QStringLiteral("The listing was cut: the folder holds more entries than can be shown, only the "
                               "first %1 are listed")
                    .arg(listing->entries.size()));
    if (!listing) {
        // Time-out, dropped connection or refused listing: say why, not "empty".
        const QString reason = FtpSession::instance().lastError();
        listadd(QStringLiteral("The folder could not be listed: ") +
                (reason.isEmpty() ? QStringLiteral("no answer from the server") : reason));
        ListView1->clear();
        ListView2->clear();
        // No ".." is offered at the top folder.
        if (Text4->text() != remote_start_path)
            addEntry(ListView1, QStringLiteral(".."), true);
        setRemoteEnabled(true);
        co_return false;
    }
    if (listing->entries.isEmpty() && !listing->stopped && listing->cutAfterSeconds == 0) {
        listadd(QStringLiteral("This directory is empty!"));
        ListView1->clear();
        ListView2->clear();
        // The box shows the folder that was asked for, with a trailing slash. With an empty path,
        // meaning the login folder, it becomes "/".
        Text4->setText(path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/'));
        if (Text4->text() != remote_start_path)
            addEntry(ListView1, QStringLiteral(".."), true);
        setRemoteEnabled(true);
        co_return false;
    }
    // Raw names and attributes are kept in matching order by index, and fillremote reads both.
    for (const platform::FtpEntry &e : listing->entries) {
        remote_names.append(e.rawName);
        remote_attributes.append(e.attributes);
    }
    co_return true;
}

namespace {
// The pointer the window's server work shows; it goes with the work's frame, whatever
// becomes of the window.
class BusyCursor {
public:
    explicit BusyCursor(Qt::CursorShape shape) { QApplication::setOverrideCursor(shape); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};
} // namespace

// The job ignores the stop token it is given. stopRunningWork stops server work through
// FtpSession::stopTransfer instead.
core::Aside newtran::remote(std::function<void()> work)
{
    return core::aside(
        core::JobStage::Transfers, [work = std::move(work)](std::stop_token) { work(); }, this);
}

// Tries once. When the session holds a certificate question and the user answers Yes, the
// certificate is trusted and one more attempt is made. A No, or no question at all, returns the
// first failure.
core::ScreenTask<bool> newtran::login()
{
    FtpSession &session = FtpSession::instance();
    bool ok = false;
    // ok is written by the job and read only after the await has resumed.
    co_await remote([&] { ok = session.ftp_connect(); });
    if (ok)
        co_return true;
    if (const std::optional<CertificateQuestion> q = session.certificateQuestion()) {
        if (core::msgbox(q->text, core::MsgButtons::YesNo, {}, core::MsgIcon::Warning) == core::MsgAnswer::Yes) {
            session.trustCertificate(*q);
            co_await remote([&] { ok = session.ftp_connect(); });
        }
    }
    co_return ok;
}

core::ScreenTask<bool> newtran::remoteWork(std::function<bool()> work)
{
    bool ok = false;
    // Nested calls, and calls during a transfer, just run the job: the outer call has already
    // disabled the controls and set the cursor.
    if (m_transferring || m_remoteWork) {
        co_await remote([&] { ok = work(); });
        co_return ok;
    }
    // Each control's earlier enabled state is saved, so a control that was already off, such as
    // Frame2 before login, stays off afterwards.
    QList<std::pair<QWidget *, bool>> waiting;
    for (QWidget *w : std::initializer_list<QWidget *>{Frame1, Frame2, upload_b, download_b, Command18}) {
        waiting.append({w, w->isEnabled()});
        w->setEnabled(false);
    }
    {
        const BusyCursor cursor(Qt::BusyCursor);
        // m_remoteWork lets stopRunningWork and runDeferredAction see that server work is in
        // progress.
        m_remoteWork = true;
        co_await remote([&] { ok = work(); });
        m_remoteWork = false;
    }
    for (const auto &[w, on] : waiting)
        w->setEnabled(on);
    co_return ok;
}

core::ScreenTask<std::optional<platform::FtpListing>> newtran::listRemote()
{
    FtpSession &session = FtpSession::instance();
    std::optional<platform::FtpListing> listing;
    if (m_transferring) { // the transfer shows its own progress
        co_await remote([&] { listing = session.list(); });
        co_return listing;
    }
    // A listing that takes a while shows that it is moving.
    QTimer ticker;
    // The timer lives in the coroutine frame. Every 250 ms while the listing runs, it reads the
    // session's byte count into the progress label.
    connect(&ticker, &QTimer::timeout, this, [this] {
        progress_l->setText(QStringLiteral("Listing the remote folder: %1 bytes received")
                                .arg(QLocale().toString(FtpSession::instance().transferredBytes())));
    });
    ticker.start(250);
    co_await remoteWork([&] {
        listing = session.list();
        return listing.has_value();
    });
    ticker.stop();
    progress_l->clear();
    co_return listing;
}

void newtran::remoteFailed(const QStringList &lines)
{
    // When the user stopped the work, one stop line replaces all the failure lines.
    if (FtpSession::instance().stopRequested()) {
        listadd(QStringLiteral("Stopped by the user"));
        return;
    }
    for (const QString &line : lines)
        listadd(line);
}

void newtran::fillremote()
{
    ListView1->clear();
    ListView2->clear();
    if (Text4->text() != remote_start_path)
        addEntry(ListView1, QStringLiteral(".."), true);
    // Built first and added in one go: a folder may hold many thousands of entries.
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
    QList<QTreeWidgetItem *> folders;
    QList<QTreeWidgetItem *> files;
    for (int i = 0; i < remote_names.size(); ++i) {
        const QByteArray &name = remote_names.at(i);
        // The server's dot entries are dropped; ".." is added by hand, and only below the start
        // folder.
        if (name == "." || name == "..")
            continue;
        // Attribute 16 marks a folder; any other value is listed as a file.
        const bool folder = remote_attributes.at(i) == 16;
        auto *item = new QTreeWidgetItem({platform::ftpDisplayName(name)});
        item->setIcon(0, folder ? folderIcon : fileIcon);
        item->setData(0, Qt::UserRole, name);
        (folder ? folders : files).append(item);
    }
    // In name order, as the headers' mark says and as the local pane lists.
    const auto byName = [](const QTreeWidgetItem *a, const QTreeWidgetItem *b) {
        // Names are compared without case first, then exactly to break ties, so "Readme" comes
        // before "readme" and the order does not depend on the unstable sort.
        const int c = a->text(0).compare(b->text(0), Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a->text(0) < b->text(0);
    };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    ListView1->addTopLevelItems(folders);
    ListView2->addTopLevelItems(files);
}

QString newtran::getremotepath()
{
    // Returns "" when the session gives no current folder. Otherwise it returns the folder with
    // one trailing slash, so "/pub" becomes "/pub/".
    const QString path = platform::ftpDisplayName(FtpSession::instance().currentDir());
    if (path.isEmpty())
        return {};
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

void newtran::getlocal(const QString &path)
{
    const QDir dir(path);
    // For a missing or unreadable folder, the lists are disabled but keep their old entries, and
    // Text2 keeps the old path.
    if (!dir.exists() || !dir.isReadable()) {
        core::msgbox(QStringLiteral("Drive is not ready"));
        ListView3->setEnabled(false);
        ListView4->setEnabled(false);
        return;
    }
    QStringList dirs;
    QStringList files;
    // Hidden and system entries stay out; "." and ".." below the root as the file system lists them.
    const QDir::Filters filters = QDir::AllEntries | (dir.isRoot() ? QDir::NoDotAndDotDot : QDir::Filters());
    // QDir sorts by name without regard to case, so folders and files are added in that order.
    for (const QFileInfo &info : dir.entryInfoList(filters, QDir::Name | QDir::IgnoreCase)) {
        if (info.isDir())
            dirs << info.fileName();
        else
            files << info.fileName();
    }
    local_dirs = dirs;
    local_files = files;
    Text2->setText(path);
    ListView3->clear();
    ListView4->clear();
    for (const QString &d : local_dirs)
        addEntry(ListView3, d, true);
    for (const QString &f : local_files)
        addEntry(ListView4, f, false);
    ListView3->setEnabled(true);
    ListView4->setEnabled(true);
}

void newtran::disconnectQuietly()
{
    // Clearing flag makes Exit and the close box skip a second disconnect.
    FtpSession::instance().disconnect();
    flag.clear();
}

bool newtran::stopRunningWork(bool *after)
{
    // When work is running, this sets the caller's deferred flag, asks the session to stop and
    // returns true so the caller does nothing more for now. false means the caller may act at
    // once.
    if (!m_transferring && !m_remoteWork)
        return false;
    *after = true;
    FtpSession::instance().stopTransfer();
    return true;
}

void newtran::runDeferredAction()
{
    if (m_transferring || m_remoteWork)
        return;
    // The stop request left by stopRunningWork is cleared before acting.
    FtpSession::instance().clearStop();
    const bool exit = m_exitAfter;
    const bool close = m_closeAfter;
    const bool disconnect = m_disconnectAfter;
    // All three flags are cleared first, so the chosen action runs as a fresh click. Exit takes
    // precedence over close, and close over disconnect.
    m_exitAfter = m_closeAfter = m_disconnectAfter = false;
    if (exit)
        Command17_Click();
    else if (close)
        this->close();
    else if (disconnect)
        Command15_Click();
}

void newtran::Command15_Click()
{
    if (stopRunningWork(&m_disconnectAfter))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Connect and Exit stay disabled until the branch returns, including while the profile dialog
    // is open.
    Command15->setEnabled(false);
    Command17->setEnabled(false);
    // The button's caption holds the connection state. Disconnect drops the link; Connect drops
    // any leftover session and opens the profile dialog.
    if (Command15->text() == QLatin1String("Disconnect")) {
        Command15->setText(QStringLiteral("Connect"));
        disconnectQuietly();
        setRemoteEnabled(false);
    } else {
        disconnectQuietly();
        showProfileDialog();
    }
    Command15->setEnabled(true);
    Command17->setEnabled(true);
    QApplication::restoreOverrideCursor();
}

void newtran::Command17_Click()
{
    if (stopRunningWork(&m_exitAfter))
        return;
    // The status lines and the disconnect happen only when connected. The window is handed to
    // Screens to unload in either case.
    if (flag == QLatin1String("C")) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        Command15->setEnabled(false);
        Command17->setEnabled(false);
        listadd(QStringLiteral("Disconnecting "));
        listadd(QStringLiteral("Bye "));
        disconnectQuietly();
        QApplication::restoreOverrideCursor();
    }
    core::Screens::unloadLater(QStringLiteral("newtran"));
}

void newtran::Command18_Click()
{
    {
        // Scoped to a block so the dialog is gone before the keyboard is taken back, as in
        // showProfileDialog.
        frmproxy dialog(this);
        dialog.exec();
    }
    takeKeyboard();
}

void newtran::Command19_Click()
{
    core::Screens::show(QStringLiteral("frmAbout"));
}

void newtran::help_b_Click()
{
    core::show_help(64);
}

void newtran::Option1_Click()
{
    transfer_type = 1;
}

void newtran::Option2_Click()
{
    transfer_type = 2;
}

void newtran::keyReleaseEvent(QKeyEvent *event)
{
    // F1 opens the same help topic as the Help button, and the event still passes on to QWidget.
    if (event->key() == Qt::Key_F1)
        core::show_help(64);
    QWidget::keyReleaseEvent(event);
}

void newtran::closeEvent(QCloseEvent *event)
{
    // A close while work is running is refused and remembered; runDeferredAction closes the window
    // again once nothing runs.
    if (stopRunningWork(&m_closeAfter)) {
        event->ignore();
        return;
    }
    // Closed by its close box: the connection goes too, without the Exit lines.
    if (flag == QLatin1String("C"))
        disconnectQuietly();
    event->accept();
    // Unloads only when the registered newtran is this window, so closing another instance leaves
    // the registered one alone.
    if (core::Screens::find(QStringLiteral("newtran")) == this)
        core::Screens::unloadLater(QStringLiteral("newtran"));
}

bool newtran::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == ListView1 || watched == ListView3) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Enter or Return on ListView1 runs the change-folder handler, and on ListView3 opens the
        // chosen entry. The key is consumed either way.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == ListView1) {
                Command11_Click();
            } else if (const QTreeWidgetItem *item = core::chosen_item(ListView3)) {
                navigateLocal(item->text(0));
            }
            return true;
        }
    }
    // Typing in the status list does nothing (no jump to a matching line).
    if (watched == slist && event->type() == QEvent::KeyPress) {
        // Keys with no text, such as the arrows and Page Down, still move through the list.
        if (!static_cast<QKeyEvent *>(event)->text().isEmpty())
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace ftp
