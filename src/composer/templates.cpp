/*
 * Locates and creates the program folder's template folder and working folder. Shipped built-in
 * templates are copied out of the Qt resource tree when the user's folder lacks them.
 * clear_mailhtml empties the working folder. The remaining functions read a template file, and the
 * unsubscribe text from the database.
 */
#include "composer/templates.h"

#include "core/database.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"
#include "platform/textfile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace composer {

QString html_mail_dir()
{
    return platform::ProgramFolder::file(QStringLiteral("html_mail"));
}

QString mailhtml_dir()
{
    return platform::ProgramFolder::file(QStringLiteral("mailhtml"));
}

QString composed_body_path()
{
    return QDir(mailhtml_dir()).filePath(QStringLiteral("temp002.htm"));
}

void ensure_template_folders()
{
    for (const QString &dir : {html_mail_dir(), mailhtml_dir()})
        if (!QDir().mkpath(dir))
            throw platform::LqError(
                platform::errnum::File,
                QStringLiteral("The folder %1 could not be made.").arg(QDir::toNativeSeparators(dir)));
    // Built-in templates the user's folder lacks; a template the user changed stays.
    const QString shipped = QStringLiteral(":/programfolder/html_mail");
    QDirIterator it(shipped, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // Stripping the resource prefix and its slash keeps subfolders:
        // ":/programfolder/html_mail/t1/index.htm" lands at html_mail/t1/index.htm.
        const QString target = QDir(html_mail_dir()).filePath(source.mid(shipped.size() + 1));
        if (QFileInfo::exists(target))
            continue;
        QDir().mkpath(QFileInfo(target).absolutePath());
        // Files copied out of Qt resources come read-only, so the owner is given write access. A
        // failed copy is passed over; the next call tries it again, since the target is still
        // missing.
        if (QFile::copy(source, target))
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
}

void clear_mailhtml()
{
    QDir dir(mailhtml_dir());
    if (!dir.exists() && !QDir().mkpath(dir.path()))
        throw platform::LqError(
            platform::errnum::File,
            QStringLiteral("The folder %1 could not be made.").arg(QDir::toNativeSeparators(dir.path())));
    // Only files, hidden ones included, are removed; subfolders stay. The first file that cannot
    // be deleted stops the loop with an error.
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden))
        if (!dir.remove(name))
            throw platform::LqError(
                platform::errnum::File,
                QStringLiteral("%1 could not be deleted.").arg(QDir::toNativeSeparators(dir.filePath(name))));
}

QString read_template(const QString &path)
{
    return platform::readTextFile(path);
}

QString unsubscribe_text()
{
    QSqlQuery q(core::db_conn());
    if (!q.exec(QStringLiteral("SELECT unsub_text FROM unsub_detail")))
        throw platform::LqError(platform::errnum::Database, q.lastError().text());
    return q.next() ? q.value(0).toString() : QStringLiteral(" ");
}

} // namespace composer
