// Saves a generated own page (about 2 MB with 1,000 picture references at 1x) the
// way the own-page Save does, and reports the time beside a plain read and write
// of the same file. Usage: bench_ownpage [factor ...]   (default 1 4)
#include "core/database.h"
#include "formdesign/designstate.h"
#include "formdesign/designstore.h"
#include "formpublish/ownpage.h"
#include "platform/programfolder.h"
#include "platform/sqldb.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Creates any missing parent folders first, so callers can write straight into a new site's images
// folder; if the file can't be opened nothing is written and no error is reported.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

// factor x (2 MB, 1,000 references), the placeholder in the middle.
QByteArray makePage(const QString &site, int factor)
{
    QByteArray page = "<html>\r\n<head><title>Bench</title></head>\r\n<body>\r\n";
    const int refs = 1000 * factor;
    // Integer arithmetic gives 2097152 / 1000 - 60 = 2037 filler bytes, so each reference line
    // comes to about 2.07 KB and 1,000 of them make the page about 2 MB at factor 1.
    const QByteArray filler(2 * 1024 * 1024 / 1000 - 60, 'x');
    for (int i = 0; i < refs; ++i) {
        // Names repeat every 200 references, so only pic0.gif to pic199.gif exist and each is
        // referenced 5 × factor times.
        const QByteArray name = "pic" + QByteArray::number(i % 200) + ".gif";
        page += "<p>" + filler + "</p><img src=\"images/" + name + "\">\r\n";
        // The placeholder goes in once, after reference refs / 2; with factor 0 the loop never
        // runs, so the page has neither references nor a placeholder.
        if (i == refs / 2)
            page += formpublish::own_page_placeholder().toLatin1() + "\r\n";
    }
    page += "</body>\r\n</html>\r\n";
    // Writes the 200 referenced files under site/images so every reference in the page points at
    // an existing file.
    for (int i = 0; i < 200; ++i)
        writeFile(site + QStringLiteral("/images/pic%1.gif").arg(i), "GIF89a");
    return page;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<int> factors;
    for (int i = 1; i < argc; ++i)
        factors << QString::fromLocal8Bit(argv[i]).toInt();
    if (factors.isEmpty())
        factors = {1, 4};

    QTemporaryDir home;
    // Set before the folder is laid out and the database is opened, so both calls that follow see
    // the temporary home.
    qputenv("LUMENQUILL_HOME", home.path().toUtf8());
    platform::ProgramFolder::ensureLaidOut();
    core::open_database();
    // Row id 3 named Sales matches form_query_id "3" and form_query_name "Sales" set below.
    platform::sql::exec(core::db_conn(), QStringLiteral("INSERT INTO email_tbl (id, query, email, table_name) "
                                                        "VALUES (3, 'Sales', 'sales@acme.com', 'Sales')"));
    formdesign::FieldRow field;
    field.fdesc = QStringLiteral("First Name");
    field.fftype = QStringLiteral("Textbox");
    formdesign::save_field(field);
    formdesign::store_htmlfile(QStringLiteral("bench"), true);
    auto &st = formdesign::state();
    st.form_query_name = QStringLiteral("Sales");
    st.form_query_id = QStringLiteral("3");
    st.form_build_mode = QStringLiteral("build");
    st.own_form_font_name = QStringLiteral("Arial");
    st.own_form_font_size = QStringLiteral("1");
    st.own_form_font_color = QStringLiteral("    ");

    std::printf("%-8s %10s %8s %10s %14s %14s %8s\n", "factor", "bytes", "refs", "save ms", "pictures ms",
                "read+write ms", "ratio");
    for (int factor : factors) {
        // Each factor gets its own site folder, so picture sets and copies from different factors
        // never mix.
        const QString site = home.filePath(QStringLiteral("site%1").arg(factor));
        const QByteArray page = makePage(site, factor);
        const QString user = site + QStringLiteral("/page.htm");
        writeFile(user, page);
        st.own_page_path = user;
        // The same page is also written as the work file temp.htm next to the user's page.
        writeFile(formpublish::work_file(QStringLiteral("temp.htm")), page);

        QElapsedTimer t;
        t.start();
        // The minute of the timestamp is the factor, so each factor saves with a different time.
        formpublish::save_own_page(QDateTime(QDate(2026, 1, 1), QTime(10, factor)));
        const double save = double(t.nsecsElapsed()) / 1e6;

        // The pictures' share: gathering them once more into a fresh folder.
        const QString again = site + QStringLiteral("/again");
        QDir().mkpath(again);
        const QString saved = QString::fromUtf8(page);
        t.restart();
        // Times the picture gathering alone into the empty "again" folder, to show its share of
        // the save time.
        formpublish::copy_images(saved, user, again);
        const double gather = double(t.nsecsElapsed()) / 1e6;

        t.restart();
        // The baseline is a read and write of the same file; ratio = save / plain.
        const formpublish::PageText text = formpublish::read_page_file(user);
        formpublish::write_page_file(site + QStringLiteral("/copy.htm"), text.text, text.utf8);
        const double plain = double(t.nsecsElapsed()) / 1e6;
        // The refs column is computed as 1000 × factor, not counted in the page.
        std::printf("%-8d %10lld %8d %10.1f %14.1f %14.1f %8.1f\n", factor, qint64(page.size()), 1000 * factor, save,
                    gather, plain, save / plain);
    }
    return 0;
}
