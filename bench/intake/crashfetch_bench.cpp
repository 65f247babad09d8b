// The intake against SIGKILL: a child process fetches N enquiry mails on the path that
// moves them (store, move, parse into contacts) and is killed at three moments: early in
// the walk, in its middle, and once the inbox is empty (while the contacts are written).
// Then a fetch runs to its end, and the program's state is checked: every mail in the
// store once, one row per mail, one contact per mail, no duplicate, integrity ok.
// Not a test (it takes a while). Exit status 0 when every check holds.
// Usage: bench_crashfetch [N]   (default 20000)
#include "core/database.h"
#include "enquirymaildir.h"
#include "enquirymap.h"
#include "intake/fetch.h"
#include "intake/parsingengine.h"
#include "platform/programfolder.h"
#include "platform/schema.h"
#include "platform/sqldb.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>

using namespace platform;

namespace {

int filesIn(const QString &folder)
{
    int n = 0;
    for (const char *sub : {"new", "cur"})
        n += QDir(QDir(folder).filePath(QLatin1String(sub))).entryList(QDir::Files).size();
    return n;
}

// The child: one whole fetch as the inbox window runs it.
int child(const QString &home, const QString &maildir)
{
    ProgramFolder::setOverride(home);
    if (!core::open_database())
        return 2;
    intake::MailIntake intake;
    intake.openOn(intake::Transport::Automation, maildir);
    intake.fetch_mail();
    intake::process_new_mails();
    return 0;
}

qint64 count(const QString &statement)
{
    return sql::count(core::db_conn(), statement);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qunsetenv("LUMENQUILL_HOME");
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("--child"))
        return child(args.at(2), args.at(3));
    const int n = args.size() > 1 ? args.at(1).toInt() : 20000;

    QTemporaryDir home;
    QTemporaryDir maildir;
    ProgramFolder::setOverride(home.path());
    createDatabase(QDir(home.path()).filePath(QStringLiteral("mailapp.mdb")));
    addEnquiryAccountAndMap(core::db_conn());
    core::close_database();
    fillEnquiryMaildir(maildir.path(), n);
    const QString moved = QDir(maildir.path()).filePath(QStringLiteral(".Lumen_Quill_wizard"));
    std::printf("%d mails in the inbox\n", filesIn(maildir.path()));

    // Kill moments: mails moved so far (the walk), then an empty inbox (the parse).
    const QList<QPair<QString, std::function<bool()>>> moments = {
        {QStringLiteral("early in the walk (500 moved)"), [&] { return filesIn(moved) >= 500; }},
        {QStringLiteral("in the middle of the walk (half moved)"), [&] { return filesIn(moved) >= n / 2; }},
        {QStringLiteral("after the walk (inbox empty, contacts being written)"),
         [&] { return filesIn(maildir.path()) == 0; }},
    };
    for (const auto &moment : moments) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(app.applicationFilePath(), {QStringLiteral("--child"), home.path(), maildir.path()});
        if (!p.waitForStarted())
            return 2;
        QElapsedTimer t;
        t.start();
        while (p.state() == QProcess::Running && !moment.second())
            QThread::msleep(2);
        if (p.state() == QProcess::Running) {
            ::kill(pid_t(p.processId()), SIGKILL);
            p.waitForFinished();
            std::printf("killed %-55s after %6.2f s: inbox %6d, moved %6d\n", qPrintable(moment.first),
                        t.nsecsElapsed() / 1e9, filesIn(maildir.path()), filesIn(moved));
        } else {
            std::printf("the child ended before the moment %s\n", qPrintable(moment.first));
        }
        std::fflush(stdout);
    }

    // Fetching again, to its end.
    QProcess last;
    last.setProcessChannelMode(QProcess::ForwardedChannels);
    last.start(app.applicationFilePath(), {QStringLiteral("--child"), home.path(), maildir.path()});
    last.waitForFinished(-1);
    std::printf("fetch again: exit %d\n", last.exitCode());

    if (!core::open_database())
        return 2;
    const int inStore = filesIn(maildir.path()) + filesIn(moved);
    const qint64 rows = count(QStringLiteral("SELECT count(*) FROM Sales"));
    const qint64 contacts = count(QStringLiteral("SELECT count(*) FROM Enquiries"));
    const qint64 duplicateRows =
        count(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM Sales GROUP BY lqx_recdate, lower(lqx_Email), "
                             "lower(lqx_subject), lower(lqx_body) HAVING count(*) > 1)"));
    const qint64 duplicateContacts = count(QStringLiteral(
        "SELECT count(*) FROM (SELECT 1 FROM Enquiries GROUP BY lqx_RecDate, lower(lqx_email) HAVING count(*) > 1)"));
    const qint64 unprocessed = count(QStringLiteral("SELECT count(*) FROM Sales WHERE lqx_processed = 0"));
    const QString integrity = sql::scalar(core::db_conn(), QStringLiteral("PRAGMA integrity_check")).toString();
    std::printf("mails in the store %d, rows %lld, contacts %lld, unprocessed %lld, duplicate rows %lld, "
                "duplicate contacts %lld, integrity %s\n",
                inStore, static_cast<long long>(rows), static_cast<long long>(contacts),
                static_cast<long long>(unprocessed), static_cast<long long>(duplicateRows),
                static_cast<long long>(duplicateContacts), qPrintable(integrity));
    const bool ok = inStore == n && rows == n && contacts == n && duplicateRows == 0 && duplicateContacts == 0 &&
                    unprocessed == 0 && integrity == QLatin1String("ok") && filesIn(maildir.path()) == 0;
    std::printf("%s\n", ok ? "all checks hold" : "A CHECK FAILED");
    core::close_database();
    return ok ? 0 : 1;
}
