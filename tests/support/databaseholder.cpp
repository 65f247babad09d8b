/*
 * Holds an SQLite file from a Python child process. The script opens the file, begins the chosen
 * kind of transaction, prints held, then waits for a line on its input or for the given seconds
 * before it commits. hold waits for that held line, release sends the line, kill ends the child,
 * and the destructor kills whatever is still running.
 */
#include "databaseholder.h"

#include <QDeadlineTimer>

DatabaseHolder::~DatabaseHolder()
{
    kill();
}

bool DatabaseHolder::hold(const QString &path, double seconds, As as)
{
    // A reader's transaction holds its shared lock from its first read to its end.
    const QString begin = as == As::Writer ? QStringLiteral("c.execute('BEGIN EXCLUSIVE')\n")
                          : as == As::Changing
                              ? QStringLiteral("c.execute('BEGIN IMMEDIATE')\n")
                              : QStringLiteral("c.execute('BEGIN')\n"
                                               "c.execute('SELECT count(*) FROM sqlite_master').fetchall()\n");
    // A line on its input ends the wait early (release).
    const QString script = QStringLiteral("import select, sqlite3, sys\n"
                                          "c = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=30)\n") +
                           begin +
                           QStringLiteral("print('held', flush=True)\n"
                                          "select.select([sys.stdin], [], [], float(sys.argv[2]) or 600)\n"
                                          "c.execute('COMMIT')\n");
    // A value of 0 seconds becomes 600 inside the script, since float 0 is false in Python, so the
    // lock is kept until release or kill.
    m_process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path, QString::number(seconds)});
    const QDeadlineTimer deadline(30000);
    // Waits up to 30 seconds for the first line, checking once a second; a child that exits before
    // printing ends the wait early.
    while (!m_process.canReadLine() && !deadline.hasExpired()) {
        if (!m_process.waitForReadyRead(1000) && m_process.state() == QProcess::NotRunning)
            break;
    }
    // Only a first line reading held counts; a child that printed nothing gives false.
    return m_process.canReadLine() && m_process.readLine().trimmed() == "held";
}

void DatabaseHolder::release()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.write("\n");
    m_process.closeWriteChannel();
    // Waits up to 30 seconds for the commit and the exit.
    m_process.waitForFinished(30000);
}

void DatabaseHolder::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(10000);
}
