/*
 * Sets up the intake tests' surroundings and takes them down again. SetUp makes a temporary
 * Maildir with cur, new and tmp, saves a mail configuration that reads it and sends nowhere, and
 * clears the application flags and screens before registering the intake's screens again. Tests
 * then add accounts and maps with plain SQL and drop message files into new/, where a later fetch
 * finds them. messageFiles and rowCount check afterwards what was moved or stored. TearDown clears
 * the same shared state, so that no test's screens, sender or flags reach the next test.
 */
#include "intakefixture.h"

#include "core/appflags.h"
#include "core/ui/screens.h"
#include "intake/ui/register.h"
#include "platform/mailsender.h"
#include "platform/sqldb.h"

#include <QDir>
#include <QFile>

using namespace platform;

void IntakeFixture::SetUp()
{
    // The base's setup runs first, before anything here writes the configuration or loads screens.
    TestHome::SetUp();
    // A temporary folder that could not be made stops the test here, before any mail is written
    // into a path that does not exist.
    ASSERT_TRUE(m_maildir.isValid());
    // All three subfolders make the folder a Maildir. writeMail writes into new/, and messageFiles
    // reads new/ and cur/.
    for (const char *sub : {"cur", "new", "tmp"})
        ASSERT_TRUE(QDir(m_maildir.path()).mkpath(QLatin1String(sub)));
    // Nothing listens on port 9: no mail goes until a test starts its server.
    smtpConfig(9, QStringLiteral("office@acme.com"), m_maildir.path()).save();
    // Flags, screens and the default sender are held process-wide. They are cleared here so that
    // each test starts from nothing, and the intake's screens are registered again so that Screens
    // can load them by name.
    setDefaultSender(nullptr);
    core::reset_app_flags();
    core::Screens::reset();
    intake::register_screens();
}

void IntakeFixture::TearDown()
{
    // Undoes what SetUp set, with the base's teardown last.
    core::Screens::reset();
    setDefaultSender(nullptr);
    core::reset_app_flags();
    TestHome::TearDown();
}

void IntakeFixture::useMailtoHandler(const QString &handler)
{
    // This is set in the process environment, so it holds for every later call in the same process
    // until it is set again.
    qputenv("LQ_MAILTO_HANDLER", handler.toUtf8());
}

bool IntakeFixture::startSmtp(const QStringList &extra)
{
    // If the server does not start, sending stays on port 9, where nothing listens.
    if (!smtp.start({}, {}, {}, extra))
        return false;
    // The client is pointed at the server's port only once the server is running.
    sendThroughPort(smtp.port());
    return true;
}

void IntakeFixture::addAccount(const QString &query, const QString &email)
{
    // The account's table takes the query's name. For example, "sales" stores its mails in a table
    // sales, made by cloneTable from model_for_first.
    sql(QStringLiteral("INSERT INTO email_tbl (query, email, table_name) VALUES (?, ?, ?)"), {query, email, query});
    sql::cloneTable(db(), QStringLiteral("model_for_first"), query);
}

int IntakeFixture::addSalesWithLeads()
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    // This takes the first id with no WHERE, so it expects sales to be the only account in
    // email_tbl.
    const int account = scalar(QStringLiteral("SELECT id FROM email_tbl")).toInt();
    sql(QStringLiteral(
            "INSERT INTO table_list_tbl (table_name, date_created, query_id, lastformat, seperator, subject) "
            "VALUES ('Leads', '2024-03-01', ?, -1, 'Line', 'Web enquiry')"),
        {account});
    // Leads starts from model_tbl. Each field needs its own text column added before a value can
    // be stored in it.
    sql::cloneTable(db(), QStringLiteral("model_tbl"), QStringLiteral("Leads"));
    // As above, this expects Leads to be the only map in table_list_tbl.
    return scalar(QStringLiteral("SELECT table_id FROM table_list_tbl")).toInt();
}

void IntakeFixture::addSalesWithLeadsMap()
{
    const int map = addSalesWithLeads();
    // Name comes from Line1, with "Name: " as the text to ignore.
    sql(QStringLiteral("INSERT INTO format_tbl (fname, fposition, fignore, finclude, table_id, fcodegen) "
                       "VALUES ('Name', 'Line1', 'Name: ', 0, ?, 0)"),
        {map});
    sql::addTextColumn(db(), QStringLiteral("Leads"), QStringLiteral("Name"));
    sql(QStringLiteral("INSERT INTO autocontent (Mapname, SubjectType, Subject, GreetText, GreetField, "
                       "autocontent, enable) VALUES ('Leads', 1, 'Thanks', 'Dear', 'Name', 'We reply soon.', -1)"));
}

QString IntakeFixture::writeMail(const QString &from, const QString &to, const QString &subject, const QString &body,
                                 const QDateTime &date, const QString &extraHeaders)
{
    // The serial keeps each Message-ID and file name distinct within a test.
    ++m_serial;
    QByteArray data;
    data += "From: " + from.toUtf8() + "\r\n";
    data += "To: " + to.toUtf8() + "\r\n";
    data += "Subject: " + subject.toUtf8() + "\r\n";
    data += "Date: " + date.toString(Qt::RFC2822Date).toUtf8() + "\r\n";
    data += "Message-ID: <m" + QByteArray::number(m_serial) + "@client.example>\r\n";
    // The extra headers must end in CRLF themselves, because they go straight in front of
    // MIME-Version.
    data += extraHeaders.toUtf8();
    data += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
    data += body.toUtf8();
    // The count past 1700000000 follows Maildir's time-based names. For example, the third mail
    // written goes to new/1700000003.3.test.
    const QString path =
        QDir(m_maildir.path()).filePath(QStringLiteral("new/%1.%2.test").arg(1700000000 + m_serial).arg(m_serial));
    QFile f(path);
    // An empty path tells the caller that the file could not be made.
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(data);
    return path;
}

QStringList IntakeFixture::messageFiles(const QString &folder) const
{
    QDir root(m_maildir.path());
    // A subfolder is a dot-folder, as in Maildir++. For example, the folder "x" is looked for
    // under .x.
    if (!folder.isEmpty())
        root.setPath(root.filePath(QLatin1Char('.') + folder));
    QStringList files;
    // Both new and cur are counted, because a message a mail program has seen moves from new to
    // cur.
    for (const char *sub : {"new", "cur"})
        files += QDir(root.filePath(QLatin1String(sub))).entryList(QDir::Files);
    return files;
}

int IntakeFixture::rowCount(const QString &table, const QString &where) const
{
    // The table name is quoted as an identifier, but where is pasted in as it stands. It must
    // therefore carry its own keyword, as in "WHERE lqx_processed = -1".
    return scalar(QStringLiteral("SELECT count(*) FROM %1 %2").arg(sql::quoteIdent(table), where)).toInt();
}
