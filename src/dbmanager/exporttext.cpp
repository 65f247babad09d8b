#include "dbmanager/exporttext.h"

#include "core/prompts.h"
#include "dbmanager/exportfiles.h"
#include "platform/lqerror.h"

#include <QFile>
#include <QFileInfo>

namespace dbmanager {

using platform::LqError;

QString replace_question()
{
    return QStringLiteral("The file already exists, would you like to replace it?");
}

QString delimited_field(const QVariant &value, QChar separator)
{
    if (value.isNull())
        return {};
    QString text = value.toString();
    // Values from web visitors: a spreadsheet opening the file must not take one for a formula.
    static const QString formulaStarts = QStringLiteral("=+-@\t");
    if (!text.isEmpty() && formulaStarts.contains(text.at(0)))
        text.prepend(QLatin1Char('\''));
    for (QChar &c : text)
        if (c == separator || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    // A leading quote opens a quoted field to every CSV reader, which then runs on into
    // the next records; quoted whole, the value reads back as it was.
    if (separator == QLatin1Char(',') && text.startsWith(QLatin1Char('"')))
        text = QLatin1Char('"') + text.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
    return text;
}

QByteArray delimited_text(ExportRows &rows, QChar separator, const ExportJob &job)
{
    const int columns = int(rows.columns().size());
    const qint64 total = rows.total();
    QString line;
    QByteArray out;
    qint64 done = 0;
    job.showProgress(0, total);
    while (rows.next()) {
        line.clear();
        for (int i = 0; i < columns; ++i) {
            if (i > 0)
                line.append(separator);
            line.append(delimited_field(rows.value(i), separator));
        }
        line.append(QLatin1String("\r\n"));
        out.append(line.toUtf8());
        if (++done % 512 == 0)
            job.showProgress(done, total);
    }
    job.showProgress(done, total);
    return out;
}

ExportEnd write_delimited_file(ExportRows &rows, QChar separator, const QString &target, const ExportJob &job)
{
    QByteArray output = delimited_text(rows, separator, job);

    const QFileInfo info(target);
    if (info.exists() && !info.isFile())
        throw LqError(platform::errnum::File, QStringLiteral("Path/File access error: %1").arg(target));
    if (job.append && info.exists()) {
        QFile old(target);
        if (!old.open(QIODevice::ReadOnly))
            throw LqError(platform::errnum::File, QStringLiteral("Permission denied: %1").arg(target));
        const QByteArray before = old.readAll();
        // An empty file has no old text to keep apart from the new rows.
        if (!before.isEmpty())
            output.prepend(before + "\r\n");
    } else if (!job.append && info.exists()) {
        if (core::msgbox(replace_question(), core::MsgButtons::YesNo) != core::MsgAnswer::Yes)
            return ExportEnd::Refused;
    }

    // Written beside the target and renamed over it: a failed write leaves the old file.
    ExportTempFile temp{export_temp_path(target)};
    QFile file(temp.path);
    if (!file.open(QIODevice::WriteOnly) || file.write(output) != output.size() || !file.flush())
        throw LqError(platform::errnum::File, QStringLiteral("Cannot write %1: %2").arg(target, file.errorString()));
    file.close();
    replace_export_file(temp.path, target);
    temp.path.clear();
    return ExportEnd::Completed;
}

TextExportWriter::TextExportWriter(QChar separator, QString waitText)
    : m_separator(separator), m_waitText(std::move(waitText))
{
}

ExportEnd TextExportWriter::write(ExportRows &rows, const ExportJob &job)
{
    QChar separator = m_separator;
    if (separator.isNull())
        separator = job.delimiter.isEmpty() ? QLatin1Char('\t') : job.delimiter.at(0);
    job.showStatus(m_waitText);
    return write_delimited_file(rows, separator, job.target, job);
}

} // namespace dbmanager
