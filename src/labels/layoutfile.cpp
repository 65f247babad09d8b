/*
 * Finds layout files and reads them as XML, turning each failure into an LqError that names the
 * file's kind and path.
 */
#include "labels/layoutfile.h"

#include "platform/programfolder.h"

#include <QFile>
#include <QFileInfo>

namespace labels {

using platform::LqError;

QString program_or_shipped_file(const QString &name)
{
    const QString own = platform::ProgramFolder::file(name);
    if (QFileInfo::exists(own))
        return own;
    // Falls back to the copy in the Qt resources. When neither file exists, the program-folder
    // path is returned, so a later read reports it as not found.
    const QString shipped = QStringLiteral(":/programfolder/") + name;
    if (QFileInfo::exists(shipped))
        return shipped;
    return own;
}

LayoutFile::LayoutFile(const QString &path, const QString &kind) : m_path(path), m_kind(kind) {}

QDomElement LayoutFile::read()
{
    QFile file(m_path);
    // Only a missing file gives the was-not-found message; other failures go through unusable.
    if (!file.exists())
        throw LqError(platform::errnum::File, QStringLiteral("The %1 \"%2\" was not found.").arg(m_kind, m_path));
    if (!file.open(QIODevice::ReadOnly))
        throw unusable(file.errorString());
    QString error;
    if (!m_doc.setContent(&file, &error))
        throw unusable(error);
    return m_doc.documentElement();
}

LqError LayoutFile::unusable(const QString &why) const
{
    return LqError(platform::errnum::File, QStringLiteral("The %1 \"%2\" cannot be used: %3").arg(m_kind, m_path, why));
}

qreal LayoutFile::number(const QDomElement &e, const char *attribute, bool positive) const
{
    bool ok = false;
    const qreal v = e.attribute(QString::fromLatin1(attribute)).toDouble(&ok);
    if (!ok || (positive ? v <= 0 : v < 0))
        throw unusable(QStringLiteral("<%1> needs a valid %2.").arg(e.tagName(), QString::fromLatin1(attribute)));
    return v;
}

} // namespace labels
