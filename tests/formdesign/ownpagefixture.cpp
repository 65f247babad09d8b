/*
 * Sets up the own-page tests. The web engine switches are fixed once per program, and the form
 * scripts are installed and the own-page screens registered before each test. Helpers seed a
 * design for account 3, copy the user's page and its pictures from the fixtures folder into the
 * home folder, and read or write raw bytes. loadOwnDesign and copyUserPage use the fixture's
 * state, account table and home folder, so they are called inside a test, after SetUp.
 */
#include "ownpagefixture.h"

#include "formdesign/designstate.h"
#include "formdesign/designstore.h"
#include "formdesign/ui/ownpage_register.h"
#include "formpublish/assets.h"

#include <QDir>
#include <QFile>

using namespace formdesign;

namespace {
// Chromium needs these before the first web view of the test program.
const bool kWebEngineEnvironment = [] {
    // The lambda runs during static initialisation, before main creates the application object,
    // which is the point by which Qt needs the context-sharing attribute set.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();
} // namespace

void OwnPageTest::SetUp()
{
    WizardTest::SetUp();
    (void)kWebEngineEnvironment;
    formpublish::install_form_assets();
    register_ownpage_screens();
}

void OwnPageTest::loadOwnDesign()
{
    addAccount(3, QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
    auto &st = state();
    st.form_redirect_url = QStringLiteral("@@");
    st.form_query_name = QStringLiteral("Sales");
    st.form_query_id = QStringLiteral("3");
    // Every field built here belongs to query 3, the account added above; FieldRow members not set
    // here keep their defaults.
    auto field = [](const char *name, const char *kind, int position, int fvtype, bool mayBeEmpty) {
        FieldRow f;
        f.fdesc = QString::fromUtf8(name);
        f.fftype = QString::fromUtf8(kind);
        f.fposition = position;
        f.fvtype = fvtype;
        f.Fnull = mayBeEmpty;
        f.fquery = 3;
        return f;
    };
    save_field(field("First Name", "Textbox", 0, 3, false));
    FieldRow mail = field("E-mail", "Textbox", 1, 1, false);
    mail.fdtype = QStringLiteral("yes");
    save_field(mail);
    FieldRow enquiry = field("Enquiry", "TextArea", 2, 3, true);
    enquiry.Fini = 500;
    save_field(enquiry);
    // The choices carry an apostrophe, non-ASCII letters and an ampersand, so the page output has
    // to encode each of them.
    save_field(field("Colour", "Menu", 3, 3, true), QStringList{QStringLiteral("Red"), QStringLiteral("Don't know"),
                                                                QString::fromUtf8("Café"), QString::fromUtf8("Łuk")});
    save_field(field("Extras", "Checkbox", 4, 3, true), QStringList{QStringLiteral("A & B"), QStringLiteral("C")});
}

QString OwnPageTest::copyUserPage()
{
    QDir site(home());
    site.mkpath(QStringLiteral("site/images"));
    site.mkpath(QStringLiteral("site/img"));
    // Each fixture keeps its relative path under site/, so the page and its pictures sit in the
    // same layout as in the fixtures folder.
    for (const char *name : {"ownpage.htm", "images/logo.gif", "img/bg.jpg"})
        writeBytes(homeFile(QStringLiteral("site/") + QLatin1String(name)), fixtureBytes(QLatin1String(name)));
    return homeFile(QStringLiteral("site/ownpage.htm"));
}

void OwnPageTest::saveLeftOverField()
{
    FieldRow f;
    f.fdesc = QStringLiteral("Left over");
    f.fftype = QStringLiteral("Textbox");
    save_field(f);
}

QByteArray OwnPageTest::readBytes(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file yields an empty array rather than a failure.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void OwnPageTest::writeBytes(const QString &path, const QByteArray &bytes)
{
    // The parent folder is made first because QFile does not create folders; a failed ASSERT_TRUE
    // ends only this helper, not the calling test.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

QByteArray OwnPageTest::fixtureBytes(const QString &name)
{
    // LQ_FIXTURES_DIR is a string literal, joined at compile time with the subfolder.
    return readBytes(QStringLiteral(LQ_FIXTURES_DIR "/formdesign/") + name);
}

int OwnPageTest::markedOffset(const QByteArray &page)
{
    const QByteArray marker("<p>Form below:</p>\r\n");
    // The result points just past the marker's CR LF, which is the start of the line after "Form
    // below:".
    return int(page.indexOf(marker) + marker.size());
}
