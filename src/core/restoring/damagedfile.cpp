#include "core/restoring/damagedfile.h"

#include "core/restoring/backupfiles.h"

#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QtEndian>

#include <algorithm>
#include <vector>

namespace core {

using namespace platform;

namespace {

// Page 1 of an SQLite file: the 100-byte file header, then the root page of the
// table list. When the list has grown past one page, that root is an interior page
// whose cells each point to a child page; the last child has a pointer of its own.
constexpr int kRootHeader = 100;
constexpr quint8 kInteriorTable = 0x05;

struct Root {
    QByteArray page;
    std::vector<quint16> cells;    // offsets of the cells in the page, in key order
    std::vector<quint32> children; // the cells' children, then the last child
};

bool readRoot(const QString &path, Root *root)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = f.read(kRootHeader + 12);
    if (header.size() < kRootHeader + 12 || static_cast<quint8>(header.at(kRootHeader)) != kInteriorTable)
        return false;
    const auto *h = reinterpret_cast<const uchar *>(header.constData());
    const quint16 size = qFromBigEndian<quint16>(h + 16);
    const qint64 pageSize = size == 1 ? 65536 : size;
    if (!f.seek(0))
        return false;
    root->page = f.read(pageSize);
    if (root->page.size() != pageSize)
        return false;
    const auto *p = reinterpret_cast<const uchar *>(root->page.constData());
    const int count = qFromBigEndian<quint16>(p + kRootHeader + 3);
    if (kRootHeader + 12 + 2 * count > pageSize)
        return false;
    for (int i = 0; i < count; ++i) {
        const quint16 cell = qFromBigEndian<quint16>(p + kRootHeader + 12 + 2 * i);
        if (cell < kRootHeader + 12 + 2 * count || cell + 4 > pageSize)
            return false;
        root->cells.push_back(cell);
        root->children.push_back(qFromBigEndian<quint32>(p + cell));
    }
    root->children.push_back(qFromBigEndian<quint32>(p + kRootHeader + 8));
    return true;
}

// Writes page 1 with only the children kept (by their place in root.children).
bool writeRoot(const QString &path, const Root &root, const std::vector<size_t> &kept)
{
    if (kept.empty())
        return false;
    QByteArray page = root.page;
    auto *p = reinterpret_cast<uchar *>(page.data());
    // The last child kept becomes the last pointer; the others keep their cells, whose
    // keys still bound what lies below them.
    const size_t last = kept.back();
    qToBigEndian<quint16>(quint16(kept.size() - 1), p + kRootHeader + 3);
    qToBigEndian<quint32>(root.children.at(last), p + kRootHeader + 8);
    for (size_t i = 0; i + 1 < kept.size(); ++i)
        qToBigEndian<quint16>(root.cells.at(kept[i]), p + kRootHeader + 12 + 2 * i);
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.write(page) == page.size();
}

// A read-only connection that reads on past the damage: a file shorter than its header
// says is read up to its end, and a table list that fails part-way keeps what it listed
// before.
QSqlDatabase openDamaged(const QString &path, const QString &connectionName)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open())
        throw sql::engineError(db.lastError());
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA writable_schema = ON")))
        throw sql::engineError(q.lastError());
    // The list is loaded by the first statement; when it fails part-way, the next one
    // works on what was loaded.
    q.exec(QStringLiteral("SELECT 1 FROM sqlite_master LIMIT 0"));
    return db;
}

// Whether the whole table list of the file can be read.
bool listReads(const QString &path)
{
    const QString name = QStringLiteral("readable_list_") + QUuid::createUuid().toString(QUuid::Id128);
    bool reads = false;
    try {
        QSqlDatabase db = openDamaged(path, name);
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (q.exec(QStringLiteral("SELECT type, name, tbl_name, rootpage, sql FROM sqlite_master"))) {
            while (q.next()) {
            }
            reads = !q.lastError().isValid();
        }
        q.finish();
        db.close();
    } catch (const LqError &) {
    }
    QSqlDatabase::removeDatabase(name);
    return reads;
}

// Leaves out of the copy's table list the pages that cannot be read: each child of its
// root is kept when what lies below it reads.
void mendList(const QString &copyPath)
{
    Root root;
    if (!readRoot(copyPath, &root))
        return; // a list of one page, or its first page unreadable: what precedes the damage
    std::vector<size_t> sound;
    for (size_t i = 0; i < root.children.size(); ++i) {
        if (writeRoot(copyPath, root, {i}) && listReads(copyPath))
            sound.push_back(i);
    }
    if (sound.empty() || !writeRoot(copyPath, root, sound)) {
        QFile f(copyPath);
        if (f.open(QIODevice::ReadWrite))
            f.write(root.page);
    }
}

} // namespace

DamagedFile::DamagedFile(const QString &path)
    : m_connection(QStringLiteral("damaged_file_") + QUuid::createUuid().toString(QUuid::Id128))
{
    QString read = path;
    if (!listReads(path)) {
        m_tablesLost = true;
        m_temporary = std::make_unique<restoring::Temporary>(path, QStringLiteral("readable"));
        const QString copy = m_temporary->path();
        // Where no copy can be made, the file gives what its list holds before the damage.
        // Written by our own hand under its own name, which a start after a kill clears.
        if (restoring::copyFile(path, copy)) {
            m_copy = copy;
            QFile(copy).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            mendList(copy);
            read = copy;
        }
    }
    try {
        const QSqlDatabase db = openDamaged(read, m_connection);
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master LIMIT 1")) || !q.next())
            throw q.lastError().isValid()
                ? sql::engineError(q.lastError())
                : LqError(errnum::Database, QStringLiteral("No table of %1 can be read.").arg(path));
    } catch (...) {
        close();
        throw;
    }
}

DamagedFile::~DamagedFile()
{
    close();
}

QSqlDatabase DamagedFile::db() const
{
    return QSqlDatabase::database(m_connection, false);
}

QString DamagedFile::table(const QString &name) const
{
    const QString stored = sql::findTable(db(), name);
    if (stored.isEmpty() && m_tablesLost)
        throw LqError(
            errnum::Database,
            QStringLiteral("The table %1 may be listed on a page of the table list that cannot be read.").arg(name));
    return stored;
}

qint64 DamagedFile::lastGiven(const QString &table) const
{
    try {
        const QString counters = this->table(QStringLiteral("sqlite_sequence"));
        if (counters.isEmpty())
            return 0; // no table of the file ever counted
        QSqlQuery q(db());
        q.setForwardOnly(true);
        if (!q.prepare(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ? COLLATE NOCASE")))
            return -1;
        q.addBindValue(table);
        if (!q.exec())
            return -1;
        // Every row is read: one on a page that cannot be read may be this table's.
        qint64 last = 0;
        while (q.next())
            last = std::max(last, q.value(0).toLongLong());
        return q.lastError().isValid() ? -1 : last;
    } catch (const LqError &) {
        return -1;
    }
}

void DamagedFile::close()
{
    QSqlDatabase::database(m_connection, false).close();
    QSqlDatabase::removeDatabase(m_connection);
    if (!m_copy.isEmpty())
        QFile::remove(m_copy);
}

} // namespace core
