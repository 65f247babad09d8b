/*
 * Checks the shipped help pages against the code that opens them. A table of help context numbers
 * gives each page's expected title and the screens that need their own section; tests resolve
 * these through help_page and help_anchor. They also scan the source tree for literal context
 * numbers passed to show_help or setup_page_frame, follow every link from the contents and between
 * pages, and parse each page as well-formed UTF-8 HTML. Further tests drive the help window to see
 * which section opens for the focused screen, and check that ProgramFolder refreshes a help folder
 * while keeping pages the user has edited.
 */
#include "core/help.h"
#include "core/ui/helpwindow.h"
#include "platform/programfolder.h"
#include "support/testhome.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QUrl>

namespace {

// Every help context the screens pass, with the title of its page and the forms
// that share it (each needs its own section on the page). The main window, which
// passes 4 for Help > Contents and F1, gets page 4 from its top.
struct Context {
    // Context number as passed to show_help; the page is expected to be named after it, e.g.
    // 43.html.
    int number;
    const char *title;
    // Object names of screens that open this page; each must resolve to an anchor of the same
    // name, compared case-insensitively. One name may sit under two pages, as Accounts does under
    // 4 and 26.
    QStringList screens;
};

const QList<Context> &contexts()
{
    // Built once on first call; its 28 rows plus index.html are the 29 pages the contents test
    // expects to ship.
    static const QList<Context> table{
        {1, "Database Manager", {}},
        {2, "Merging contact tables", {}},
        {3, "Mail Wizard", {"FilterMails", "NewMail"}},
        {4,
         "Using Lumenquill Wizard",
         {"Stage1", "Stage3", "backup_frm", "Preference", "Accounts", "OnlinePref", "autoresponder",
          "MapWizardStep1_frm", "MapWizardStep2_frm", "mapWizardStep3_frm", "MapWizardStep4_frm", "MapWStep4_Add_frm",
          "MapWRefcode_frm", "Format_mail_frm", "background_frm", "composer_frm"}},
        {7, "Subscription Manager", {}},
        {11, "Label format page", {}},
        {12, "Label Generator", {}},
        {26, "Signatures", {"Signature", "EditSign", "Accounts"}},
        {39, "Export, step 1: table and file type", {}},
        {40, "Export, step 2: fields", {}},
        {41, "Export, step 3: file", {}},
        {42, "Import: source and destination", {}},
        {43, "Import, step 1: source fields", {"ImportTxt", "ImportCSV1", "ImportMDB", "import"}},
        {44, "Import, step 2: matching fields", {"ImportTxt_Step2", "ImportCSV2", "ImportMDB_step2", "import_step2"}},
        {50, "FTP profile and options", {"profileform", "frmproxy"}},
        {51, "Online Form preferences", {}},
        {53, "Form Building: choosing a template", {}},
        {54, "Form builder, step 2: file name and account", {}},
        {55, "Your own page: placing the form", {}},
        {56, "Form builder, step 3: logo", {}},
        {57, "Your own page: the fields", {"of_stage2_frm", "of_advanced_frm"}},
        {58, "Form builder, step 4: colours and page title", {}},
        {60, "Form builder, step 5: heading and fonts", {}},
        {61, "Form builder: the fields", {"step6_frm", "advanced_frm", "Listval_frm"}},
        {62, "Form builder, step 7: links and meta tags", {}},
        {63, "Form builder: saving the form", {}},
        {64, "Publishing a form and the FTP window", {"finish02", "newtran"}},
        {72, "Your own page: preview and save", {}},
    };
    return table;
}

QString readUtf8(const QString &path)
{
    QFile f(path);
    // An unreadable file yields an empty string, so a missing page fails the title or content
    // checks instead of stopping the test.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

QString titleOf(const QString &html)
{
    // Takes the first title element's text; a title containing another tag does not match and
    // gives an empty string.
    static const QRegularExpression title(QStringLiteral("<title>([^<]*)</title>"));
    return title.match(html).captured(1);
}

// The pages as they ship.
QStringList shippedPages()
{
    QStringList pages;
    // Lists file names from the Qt resource tree rather than the user's folder, sorted so failures
    // come in a stable order.
    for (QDirIterator it(QStringLiteral(":/programfolder/help"), QDir::Files); it.hasNext();)
        pages.append(QFileInfo(it.next()).fileName());
    pages.sort();
    return pages;
}

class HelpPagesTest : public TestHome {
protected:
    QString helpDir() const { return homeFile(QStringLiteral("help")); }
};

TEST_F(HelpPagesTest, EveryContextOpensItsOwnPageWithASectionPerScreen)
{
    for (const Context &c : contexts()) {
        SCOPED_TRACE(c.number);
        const QString page = core::help_page(c.number);
        // help_page returns a full path; only its file name is compared, so 26 must map to 26.html
        // wherever the folder lives.
        EXPECT_EQ(QFileInfo(page).fileName(), QStringLiteral("%1.html").arg(c.number));
        EXPECT_EQ(titleOf(readUtf8(page)), QString::fromUtf8(c.title));
        for (const QString &screen : c.screens)
            EXPECT_EQ(core::help_anchor(page, {screen}).toLower(), screen.toLower()) << screen.toStdString();
    }
    // Context 0 is the contents page.
    EXPECT_EQ(QFileInfo(core::help_page(0)).fileName(), QStringLiteral("index.html"));
}

TEST_F(HelpPagesTest, EveryContextTheCodePassesIsInTheTable)
{
    const QString src = QDir(QStringLiteral(LQ_TESTS_DIR "/..")).filePath("src");
    ASSERT_TRUE(QDir(src).exists()) << src.toStdString();
    QSet<int> known;
    for (const Context &c : contexts())
        known.insert(c.number);
    // Matches a literal number either as show_help's sole argument or as setup_page_frame's
    // second, e.g. setup_page_frame(this, 61) captures 61. A first argument holding commas or
    // parentheses, or a number kept in a variable, is not seen.
    static const QRegularExpression call(QStringLiteral("(?:show_help\\(|setup_page_frame\\([^,()]+,\\s*)(\\d+)\\)"));
    int calls = 0;
    for (QDirIterator it(src, {QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString file = it.next();
        for (auto m = call.globalMatch(readUtf8(file)); m.hasNext();) {
            const int number = m.next().captured(1).toInt();
            ++calls;
            // 0 is accepted because it opens the contents page rather than a table row.
            EXPECT_TRUE(number == 0 || known.contains(number)) << file.toStdString() << " passes " << number;
        }
    }
    // Guards against the pattern silently matching nothing and passing vacuously.
    EXPECT_GT(calls, 10); // the pattern still finds the calls

    // And every numbered page that ships is a context of the table.
    for (const QString &page : shippedPages()) {
        if (page == QStringLiteral("index.html"))
            continue;
        // baseName turns 43.html into 43; a file whose name is not a number converts to 0, which
        // the table never holds, so it fails.
        EXPECT_TRUE(known.contains(QFileInfo(page).baseName().toInt())) << page.toStdString();
    }
}

TEST_F(HelpPagesTest, ContentsLinkEveryPageAndEveryLinkResolves)
{
    static const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
    const QStringList pages = shippedPages();
    ASSERT_EQ(pages.size(), contexts().size() + 1);

    QSet<QString> fromContents;
    for (auto m = href.globalMatch(readUtf8(QDir(helpDir()).filePath(QStringLiteral("index.html")))); m.hasNext();)
        fromContents.insert(QUrl(m.next().captured(1)).path());
    for (const QString &page : pages) {
        if (page != QStringLiteral("index.html")) {
            EXPECT_TRUE(fromContents.contains(page)) << page.toStdString() << " is not in the contents";
        }
    }

    for (const QString &page : pages) {
        SCOPED_TRACE(page.toStdString());
        const QString path = QDir(helpDir()).filePath(page);
        for (auto m = href.globalMatch(readUtf8(path)); m.hasNext();) {
            const QUrl link(m.next().captured(1));
            ASSERT_TRUE(link.isRelative()) << link.toString().toStdString();
            // A fragment-only link such as #Stage3 has an empty path and points back into the page
            // being read.
            const QString target = link.path().isEmpty() ? path : QDir(helpDir()).filePath(link.path());
            ASSERT_TRUE(QFile::exists(target)) << link.toString().toStdString();
            if (link.hasFragment()) {
                // help_anchor must return the fragment unchanged, so the section it names exists
                // on the target page.
                EXPECT_EQ(core::help_anchor(target, {link.fragment()}), link.fragment())
                    << link.toString().toStdString();
            }
        }
    }
}

TEST_F(HelpPagesTest, PagesArePlainWellFormedUtf8AndNameNoOtherProducts)
{
    // Group 1 is the slash of a closing tag, group 2 the element name, and group 3 the slash of a
    // self-closing tag. A declaration such as <!DOCTYPE html> starts with a character outside the
    // name class and is not matched.
    static const QRegularExpression tag(QStringLiteral("<(/?)([a-zA-Z0-9]+)[^>]*?(/?)>"));
    // Void elements that never take a closing tag, so they are never pushed.
    static const QSet<QString> empty{QStringLiteral("meta"), QStringLiteral("br"), QStringLiteral("hr"),
                                     QStringLiteral("img")};
    static const QRegularExpression products(
        QStringLiteral("\\b(Outlook|Access|Jet|Excel|Crystal|Microsoft|Windows|DYMO|Avery|MAPI)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    for (const QString &page : shippedPages()) {
        SCOPED_TRACE(page.toStdString());
        QFile f(QDir(helpDir()).filePath(page));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const QString html = QString::fromUtf8(bytes);
        // Invalid bytes decode to replacement characters, so the re-encoded text differs from the
        // file whenever it is not valid UTF-8.
        EXPECT_EQ(html.toUtf8(), bytes) << "not UTF-8";
        EXPECT_TRUE(html.contains(QStringLiteral("<meta charset=\"utf-8\">")));
        EXPECT_FALSE(titleOf(html).isEmpty());
        EXPECT_FALSE(html.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
        const auto named = products.match(html);
        EXPECT_FALSE(named.hasMatch()) << named.captured(0).toStdString();

        // Every element closes, in order.
        QStringList open;
        // A stack of open element names: a closing tag must match the innermost one, so <p><b></p>
        // fails when b is popped instead of p.
        for (auto m = tag.globalMatch(html); m.hasNext();) {
            const auto t = m.next();
            const QString name = t.captured(2).toLower();
            // Skips void elements and self-closing forms such as <br/>.
            if (empty.contains(name) || !t.captured(3).isEmpty())
                continue;
            if (t.captured(1).isEmpty()) {
                open.append(name);
            } else {
                ASSERT_FALSE(open.isEmpty()) << "</" << name.toStdString() << "> closes nothing";
                ASSERT_EQ(open.takeLast(), name);
            }
        }
        EXPECT_TRUE(open.isEmpty()) << open.join(QLatin1Char(',')).toStdString();
    }
}

TEST_F(HelpPagesTest, TheHelpWindowOpensAtTheSectionOfTheAskingScreen)
{
    core::HelpWindow::install();
    QWidget screen;
    screen.setObjectName(QStringLiteral("Stage3"));
    auto *button = new QPushButton(QStringLiteral("Help"), &screen);
    button->setObjectName(QStringLiteral("help_b"));
    screen.show();
    QApplication::setActiveWindow(&screen);
    button->setFocus();
    // The expected fragment is Stage3, the name of the window holding focus, so focus must really
    // be inside screen before show_help runs.
    ASSERT_EQ(QApplication::focusWidget(), button);

    core::show_help(4);
    auto *help =
        QApplication::activeWindow() ? qobject_cast<core::HelpWindow *>(QApplication::activeWindow()) : nullptr;
    // The help window is not always the active one once shown, so the top-level widgets are
    // searched as a fallback.
    if (!help) {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *h = qobject_cast<core::HelpWindow *>(w))
                help = h;
    }
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->browser()->source().fileName(), QStringLiteral("4.html"));
    EXPECT_EQ(help->browser()->source().fragment(), QStringLiteral("Stage3"));
    EXPECT_TRUE(help->browser()->toPlainText().contains(QStringLiteral("Delete query")));
    // The section is where the window scrolls to: the last one lies well below the top.
    help->showPage(core::help_page(4), QStringLiteral("background_frm"));
    EXPECT_GT(help->browser()->verticalScrollBar()->value(), 0);
    const int deep = help->browser()->verticalScrollBar()->value();
    help->showPage(core::help_page(4), QStringLiteral("Stage3"));
    EXPECT_LT(help->browser()->verticalScrollBar()->value(), deep);

    // A screen without a section of its own (the main window's Help > Contents)
    // gets the page from its top.
    screen.setObjectName(QStringLiteral("menuFrm"));
    QApplication::setActiveWindow(&screen);
    button->setFocus();
    core::show_help(4);
    EXPECT_EQ(help->browser()->source().fileName(), QStringLiteral("4.html"));
    EXPECT_TRUE(help->browser()->source().fragment().isEmpty());
    EXPECT_EQ(help->browser()->verticalScrollBar()->value(), 0);

    // Over a modal dialog the help belongs to the dialog, so it takes input.
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("MapWStep4_Add_frm"));
    dialog.setModal(true);
    auto *save = new QPushButton(QStringLiteral("Save"), &dialog);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    save->setFocus();
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
    core::show_help(4);
    // The help window is reparented to the modal dialog yet stays a top-level window, and it takes
    // the dialog's name as its section.
    EXPECT_EQ(help->parentWidget(), &dialog);
    EXPECT_TRUE(help->isWindow());
    EXPECT_EQ(help->browser()->source().fragment(), QStringLiteral("MapWStep4_Add_frm"));
    // The window is deleted and the viewer cleared with set_help_viewer(nullptr), so nothing
    // afterwards refers to it.
    delete help;
    core::set_help_viewer(nullptr);
}

TEST_F(HelpPagesTest, AnExistingFolderGetsTheNewPagesAndKeepsTheUsersOwn)
{
    QDir help(helpDir());
    // Starts from an empty help folder that holds only the two files written below.
    ASSERT_TRUE(help.removeRecursively());
    ASSERT_TRUE(QDir().mkpath(helpDir()));
    // A folder laid out by the earlier release: its contents page untouched, its
    // main-window page edited by the user.
    ASSERT_TRUE(QFile::copy(QStringLiteral(LQ_FIXTURES_DIR "/help-earlier/index.html"), help.filePath("index.html")));
    QFile own(help.filePath(QStringLiteral("4.html")));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("<html><body>Our own notes</body></html>");
    own.close();

    EXPECT_FALSE(platform::ProgramFolder::ensureLaidOut()); // an existing folder
    EXPECT_EQ(readUtf8(help.filePath(QStringLiteral("4.html"))),
              QStringLiteral("<html><body>Our own notes</body></html>"));
    // The untouched contents page is replaced by the shipped one, recognised by its title and a
    // link to 64.html.
    EXPECT_EQ(titleOf(readUtf8(help.filePath(QStringLiteral("index.html")))), QStringLiteral("Lumenquill Wizard Help"));
    EXPECT_TRUE(readUtf8(help.filePath(QStringLiteral("index.html"))).contains(QStringLiteral("href=\"64.html\"")));
    for (const QString &page : shippedPages())
        EXPECT_TRUE(QFile::exists(help.filePath(page))) << page.toStdString();

    // The earlier main-window page, unedited, is replaced too.
    ASSERT_TRUE(QFile::remove(help.filePath(QStringLiteral("4.html"))));
    ASSERT_TRUE(QFile::copy(QStringLiteral(LQ_FIXTURES_DIR "/help-earlier/4.html"), help.filePath("4.html")));
    // updateShippedFiles alone, on a folder that already exists, replaces the unedited fixture
    // copy with the shipped page.
    platform::ProgramFolder::updateShippedFiles(home());
    EXPECT_EQ(titleOf(readUtf8(help.filePath(QStringLiteral("4.html")))), QStringLiteral("Using Lumenquill Wizard"));
}

TEST_F(HelpPagesTest, EarlierPagesWithMisspeltScreenTextsAreReplacedUnlessEdited)
{
    QDir help(helpDir());
    // Both pages are swapped for fixture copies that carry the misspelling, and this is checked so
    // the test cannot pass on correct files.
    for (const QString &page : {QStringLiteral("3.html"), QStringLiteral("12.html")}) {
        ASSERT_TRUE(QFile::remove(help.filePath(page))) << page.toStdString();
        ASSERT_TRUE(QFile::copy(QStringLiteral(LQ_FIXTURES_DIR "/help-earlier/") + page, help.filePath(page)));
        ASSERT_TRUE(readUtf8(help.filePath(page)).contains(QStringLiteral("Mail recieved between")));
    }
    QFile own(help.filePath(QStringLiteral("12.html")));
    // Appending a note makes 12.html count as edited, so it must survive the update while 3.html
    // is replaced.
    ASSERT_TRUE(own.open(QIODevice::Append));
    own.write("<p>Our own note</p>");
    own.close();

    platform::ProgramFolder::updateShippedFiles(home());
    const QString three = readUtf8(help.filePath(QStringLiteral("3.html")));
    EXPECT_TRUE(three.contains(QStringLiteral("Mail received between"))) << three.toStdString();
    EXPECT_FALSE(three.contains(QStringLiteral("recieved")));
    EXPECT_TRUE(readUtf8(help.filePath(QStringLiteral("12.html"))).endsWith(QStringLiteral("<p>Our own note</p>")));
}

} // namespace

namespace {

TEST_F(HelpPagesTest, ScreenshotForReview)
{
    if (qEnvironmentVariableIsEmpty("LQ_SCREENSHOT_DIR"))
        GTEST_SKIP() << "set LQ_SCREENSHOT_DIR to write screenshots";
    const QString dir = qEnvironmentVariable("LQ_SCREENSHOT_DIR");
    core::HelpWindow window;
    window.show();
    const QList<QPair<int, QString>> shots{{0, QString()},  {4, QString()}, {4, QStringLiteral("MapWizardStep1_frm")},
                                           {61, QString()}, {1, QString()}, {64, QStringLiteral("newtran")},
                                           {43, QString()}};
    for (const auto &[context, anchor] : shots) {
        window.showPage(core::help_page(context), anchor);
        // Lets the page lay out and scroll before it is grabbed.
        QApplication::processEvents();
        // Files are named help_<context>, plus _<anchor> when there is one, e.g. help_0.png or
        // help_64_newtran.png.
        EXPECT_TRUE(window.grab().save(QStringLiteral("%1/help_%2%3.png")
                                           .arg(dir)
                                           .arg(context)
                                           .arg(anchor.isEmpty() ? QString() : QLatin1Char('_') + anchor)));
    }
}

} // namespace
