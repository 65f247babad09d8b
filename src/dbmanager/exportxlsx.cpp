/*
 * Writes the rows as an .xlsx workbook through libxlsxwriter in constant-memory mode, or adds them
 * as a new sheet to an existing workbook. Appending unpacks the whole zip package into memory with
 * minizip and builds the sheet in a scratch workbook. It then copies that sheet's XML in,
 * registers it in the workbook, its relationships and the content types, and writes a new zip that
 * is renamed over the file. Each file is first written to a temporary beside the target, so the
 * target changes only through the final rename.
 */
#include "dbmanager/exportxlsx.h"

#include "core/prompts.h"
#include "dbmanager/exportfiles.h"
#include "platform/lqerror.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <optional>
#include <vector>

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <xlsxwriter.h>

namespace dbmanager {

using platform::LqError;

namespace {

constexpr int kFileError = platform::errnum::File;

const QString kRelationshipsNs = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString kWorksheetRelType = kRelationshipsNs + QStringLiteral("/worksheet");
const QString kWorksheetContentType =
    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");

struct ZipEntry {
    QString name;
    QByteArray data;
};

// The whole package, unpacked; nullopt when the file is not a readable zip.
std::optional<std::vector<ZipEntry>> readZip(const QString &path)
{
    unzFile uf = unzOpen64(QFile::encodeName(path).constData());
    if (!uf)
        return std::nullopt;
    std::vector<ZipEntry> entries;
    bool ok = true;
    int rc = unzGoToFirstFile(uf);
    while (rc == UNZ_OK) {
        unz_file_info64 info{};
        char name[4096];
        if (unzGetCurrentFileInfo64(uf, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
            unzOpenCurrentFile(uf) != UNZ_OK) {
            ok = false;
            break;
        }
        ZipEntry entry{QString::fromUtf8(name), {}};
        char buffer[65536];
        int n = 0;
        while ((n = unzReadCurrentFile(uf, buffer, sizeof buffer)) > 0)
            entry.data.append(buffer, n);
        // A negative n is a read error; zero marks the end of the entry.
        if (unzCloseCurrentFile(uf) != UNZ_OK || n < 0) {
            ok = false;
            break;
        }
        entries.push_back(std::move(entry));
        rc = unzGoToNextFile(uf);
    }
    unzClose(uf);
    // rc must be the end-of-list code; any other value means the walk stopped on an error, and the
    // package is then treated as unreadable.
    if (!ok || rc != UNZ_END_OF_LIST_OF_FILE)
        return std::nullopt;
    return entries;
}

void writeZip(const QString &path, const std::vector<ZipEntry> &entries)
{
    zipFile zf = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zf)
        throw LqError(kFileError, QStringLiteral("Cannot write %1").arg(path));
    // Each entry gets the current local time; tm_mon counts from 0, hence month minus one.
    const QDateTime now = QDateTime::currentDateTime();
    bool ok = true;
    for (const ZipEntry &entry : entries) {
        zip_fileinfo zi{};
        zi.tmz_date.tm_year = uInt(now.date().year());
        zi.tmz_date.tm_mon = uInt(now.date().month() - 1);
        zi.tmz_date.tm_mday = uInt(now.date().day());
        zi.tmz_date.tm_hour = uInt(now.time().hour());
        zi.tmz_date.tm_min = uInt(now.time().minute());
        zi.tmz_date.tm_sec = uInt(now.time().second());
        const QByteArray name = entry.name.toUtf8();
        // Zip64 is asked for only when an entry reaches 0xffffffff bytes, the limit of the plain
        // zip size fields.
        const int zip64 = entry.data.size() >= 0xffffffffLL ? 1 : 0;
        if (zipOpenNewFileInZip64(zf, name.constData(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, zip64) != ZIP_OK) {
            ok = false;
            break;
        }
        qsizetype offset = 0;
        while (ok && offset < entry.data.size()) {
            // The data goes in pieces of at most 1 MiB, since the write call takes an unsigned
            // length.
            const unsigned chunk = unsigned(std::min<qsizetype>(entry.data.size() - offset, 1 << 20));
            ok = zipWriteInFileInZip(zf, entry.data.constData() + offset, chunk) == ZIP_OK;
            offset += chunk;
        }
        // The entry is closed even after a failed write, and zipClose below runs in every case
        // before the error is thrown.
        if (zipCloseFileInZip(zf) != ZIP_OK)
            ok = false;
        if (!ok)
            break;
    }
    if (zipClose(zf, nullptr) != ZIP_OK || !ok)
        throw LqError(kFileError, QStringLiteral("Cannot write %1").arg(path));
}

ZipEntry *findEntry(std::vector<ZipEntry> &entries, const QString &name)
{
    for (ZipEntry &e : entries)
        if (e.name == name)
            return &e;
    return nullptr;
}

QString xmlEscape(const QString &text)
{
    return text.toHtmlEscaped();
}

// Part names are relative to the part that refers to them; "/x" is from the root.
QString resolvePart(const QString &baseDir, const QString &target)
{
    // Examples: base xl/ and target worksheets/sheet1.xml give xl/worksheets/sheet1.xml;
    // /xl/workbook.xml gives xl/workbook.xml; cleanPath folds any ../ steps.
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    return QDir::cleanPath(baseDir + target);
}

struct Relationship {
    QString id, type, target;
};

std::vector<Relationship> readRelationships(const QByteArray &xml, bool *ok)
{
    std::vector<Relationship> rels;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        // The element is matched by its local name, so any namespace prefix is accepted.
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == QLatin1String("Relationship")) {
            const auto a = r.attributes();
            rels.push_back({a.value(QLatin1String("Id")).toString(), a.value(QLatin1String("Type")).toString(),
                            a.value(QLatin1String("Target")).toString()});
        }
    }
    *ok = !r.hasError();
    return rels;
}

// What appending needs to know of a workbook package.
struct Package {
    std::vector<ZipEntry> entries;
    QString workbookPart; // e.g. xl/workbook.xml
    QString workbookDir;  // e.g. xl/
    QString relsPart;     // e.g. xl/_rels/workbook.xml.rels
    QStringList sheetNames;
    // The largest sheetId found; the new sheet takes one more.
    int maxSheetId = 0;
    QString relNs = kRelationshipsNs; // namespace of the sheets' r:id
    QString sheetRelType = kWorksheetRelType;
    // Every relationship id in the workbook's rels part, so that a new id can avoid them.
    QStringList relIds;
};

std::optional<Package> openPackage(const QString &path)
{
    auto entries = readZip(path);
    if (!entries)
        return std::nullopt;
    Package p;
    p.entries = std::move(*entries);
    // A zip without [Content_Types].xml is not taken as an Office package.
    if (!findEntry(p.entries, QStringLiteral("[Content_Types].xml")))
        return std::nullopt;

    p.workbookPart = QStringLiteral("xl/workbook.xml");
    // The root relationships may name another workbook part. The last officeDocument relationship
    // wins; without one, xl/workbook.xml stays.
    if (ZipEntry *root = findEntry(p.entries, QStringLiteral("_rels/.rels"))) {
        bool ok = false;
        for (const Relationship &rel : readRelationships(root->data, &ok))
            if (rel.type.endsWith(QLatin1String("/officeDocument")))
                p.workbookPart = resolvePart(QString(), rel.target);
    }
    const int slash = int(p.workbookPart.lastIndexOf(QLatin1Char('/')));
    p.workbookDir = p.workbookPart.left(slash + 1);
    // Example: xl/workbook.xml gives slash 2, folder xl/ and rels part xl/_rels/workbook.xml.rels.
    p.relsPart = p.workbookDir + QStringLiteral("_rels/") + p.workbookPart.mid(slash + 1) + QStringLiteral(".rels");

    ZipEntry *workbook = findEntry(p.entries, p.workbookPart);
    ZipEntry *rels = findEntry(p.entries, p.relsPart);
    if (!workbook || !rels)
        return std::nullopt;

    QXmlStreamReader r(workbook->data);
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement || r.name() != QLatin1String("sheet"))
            continue;
        for (const QXmlStreamAttribute &a : r.attributes()) {
            // Only the unprefixed name attribute is a sheet name. The namespaced id attribute
            // tells which namespace this workbook uses for r:id.
            if (a.name() == QLatin1String("name") && a.namespaceUri().isEmpty())
                p.sheetNames.append(a.value().toString());
            else if (a.name() == QLatin1String("sheetId"))
                p.maxSheetId = std::max(p.maxSheetId, a.value().toInt());
            else if (a.name() == QLatin1String("id") && !a.namespaceUri().isEmpty())
                p.relNs = a.namespaceUri().toString();
        }
    }
    // A workbook with no sheets is refused, as is broken XML.
    if (r.hasError() || p.sheetNames.isEmpty())
        return std::nullopt;

    bool ok = false;
    for (const Relationship &rel : readRelationships(rels->data, &ok)) {
        p.relIds.append(rel.id);
        // The worksheet relationship type is copied as the workbook spells it, so the new
        // relationship matches it.
        if (rel.type.endsWith(QLatin1String("/worksheet")))
            p.sheetRelType = rel.type;
    }
    if (!ok)
        return std::nullopt;
    return p;
}

// Inserts text before the last closing tag of element (any namespace prefix); returns
// the prefix used ("x:" or "") or nullopt when the tag is missing.
std::optional<QString> insertBeforeClosing(QByteArray &xml, const QString &element, const QString &text)
{
    // Every match is walked and the last one kept. Example: </x:sheets> gives prefix x:, and {p}
    // in text becomes x:, so the new element shares the document's prefix. The whole part passes
    // through QString and back to UTF-8.
    const QString doc = QString::fromUtf8(xml);
    const QRegularExpression closing(QStringLiteral("</([A-Za-z_][\\w.\\-]*:)?%1\\s*>").arg(element));
    QRegularExpressionMatch last;
    auto it = closing.globalMatch(doc);
    while (it.hasNext())
        last = it.next();
    if (!last.hasMatch())
        return std::nullopt;
    const QString prefix = last.captured(1);
    QString changed = doc;
    changed.insert(last.capturedStart(), QString(text).replace(QStringLiteral("{p}"), prefix));
    xml = changed.toUtf8();
    return prefix;
}

QString newSheetName(const QStringList &existing)
{
    // Starts at the sheet count plus one: with Sheet1 and Data it tries Sheet3 first. A name
    // already present in any case, such as sheet3, moves it on to Sheet4.
    for (int n = int(existing.size()) + 1;; ++n) {
        const QString name = QStringLiteral("Sheet%1").arg(n);
        if (!existing.contains(name, Qt::CaseInsensitive))
            return name;
    }
}

void check(lxw_error error, const QString &what)
{
    if (error != LXW_NO_ERROR)
        throw LqError(kFileError, QStringLiteral("%1: %2").arg(what, QString::fromUtf8(lxw_strerror(error))));
}

} // namespace

void write_xlsx_workbook(const QString &path, ExportRows &rows, const ExportJob &job)
{
    // Row 0 holds the column names, so the sheet needs one row more than the table's count.
    if (rows.total() + 1 > LXW_ROW_MAX)
        throw LqError(platform::errnum::Invalid, QStringLiteral("A worksheet holds at most %1 rows; the table has %2.")
                                                     .arg(LXW_ROW_MAX - 1)
                                                     .arg(rows.total()));
    // Constant memory: rows go to disk as they are written, and text is stored in
    // the cells themselves, so that the sheet can also be moved into another workbook.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook *workbook = workbook_new_opt(file.constData(), &options);
    if (!workbook)
        throw LqError(kFileError, QStringLiteral("Cannot create the workbook %1").arg(path));
    // A null name gives the library's default sheet name.
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, nullptr);
    try {
        const QStringList &columns = rows.columns();
        // The header row holds the stored column names in the chosen order.
        for (int c = 0; c < columns.size(); ++c)
            check(worksheet_write_string(sheet, 0, lxw_col_t(c), columns.at(c).toUtf8().constData(), nullptr),
                  QStringLiteral("Column %1").arg(columns.at(c)));
        lxw_row_t row = 1;
        const qint64 total = rows.total();
        job.showProgress(0, total);
        while (rows.next()) {
            for (int c = 0; c < columns.size(); ++c) {
                const QVariant value = rows.value(c);
                // NULL leaves the cell empty; every other value, numbers included, is written as
                // its text.
                if (value.isNull())
                    continue;
                // The writer takes C strings: a NUL would end the cell there.
                QString text = value.toString();
                text.replace(QChar(u'\0'), QLatin1Char(' '));
                check(worksheet_write_string(sheet, row, lxw_col_t(c), text.toUtf8().constData(), nullptr),
                      QStringLiteral("Row %1, column %2").arg(row + 1).arg(columns.at(c)));
            }
            ++row;
            // row - 1 is the number of data rows written, since the header occupies row 0.
            if (row % 512 == 0)
                job.showProgress(row - 1, total);
        }
        job.showProgress(row - 1, total);
    } catch (...) {
        // The workbook is closed before the error goes on, so the library releases it. Whatever it
        // writes lands at the given path, and every caller here passes a temporary that its holder
        // removes.
        workbook_close(workbook);
        throw;
    }
    check(workbook_close(workbook), QStringLiteral("Cannot save %1").arg(path));
}

bool is_xlsx_workbook(const QString &path)
{
    return openPackage(path).has_value();
}

QStringList xlsx_sheet_names(const QString &path)
{
    const auto p = openPackage(path);
    return p ? p->sheetNames : QStringList();
}

QString append_xlsx_sheet(const QString &path, ExportRows &rows, const ExportJob &job)
{
    // The package is checked before any row is read, so a file that is not a workbook throws
    // first.
    auto package = openPackage(path);
    if (!package)
        throw LqError(kFileError, QStringLiteral("%1 is not an Excel workbook (.xlsx)").arg(path));

    // The new sheet is made by the workbook writer in a workbook of its own, then moved.
    ExportTempFile scratch{export_temp_path(path)};
    // The scratch workbook holds only the new sheet, which the library stores as
    // xl/worksheets/sheet1.xml. The scratch file is removed when its holder goes out of scope.
    write_xlsx_workbook(scratch.path, rows, job);
    auto made = readZip(scratch.path);
    ZipEntry *madeSheet = made ? findEntry(*made, QStringLiteral("xl/worksheets/sheet1.xml")) : nullptr;
    if (!madeSheet)
        throw LqError(kFileError, QStringLiteral("Cannot read back the new worksheet"));
    QByteArray sheetXml = madeSheet->data;
    // Only the workbook's own active sheet stays selected.
    sheetXml.replace(" tabSelected=\"1\"", "");

    Package &p = *package;
    QString sheetPart;
    // The first sheetN.xml not yet present in the workbook folder becomes the new part.
    for (int n = 1;; ++n) {
        sheetPart = QStringLiteral("worksheets/sheet%1.xml").arg(n);
        if (!findEntry(p.entries, p.workbookDir + sheetPart))
            break;
    }
    QString relId;
    for (int n = 1;; ++n) {
        // The ids rIdLq1, rIdLq2 and onward are tried until one is not among the workbook's
        // relationship ids.
        relId = QStringLiteral("rIdLq%1").arg(n);
        if (!p.relIds.contains(relId))
            break;
    }
    const QString sheetName = newSheetName(p.sheetNames);

    // The element declares its own lqr prefix, bound to the workbook's r:id namespace, so the id
    // resolves whatever prefix the workbook uses; {p} is filled in by insertBeforeClosing.
    const QString sheetElement = QStringLiteral("<{p}sheet name=\"%1\" sheetId=\"%2\" xmlns:lqr=\"%3\" lqr:id=\"%4\"/>")
                                     .arg(xmlEscape(sheetName))
                                     .arg(p.maxSheetId + 1)
                                     .arg(xmlEscape(p.relNs), relId);
    const QString relElement = QStringLiteral("<{p}Relationship Id=\"%1\" Type=\"%2\" Target=\"%3\"/>")
                                   .arg(relId, xmlEscape(p.sheetRelType), sheetPart);
    // Content-type part names are absolute, hence the leading slash, as in
    // /xl/worksheets/sheet3.xml.
    const QString override = QStringLiteral("<{p}Override PartName=\"/%1\" ContentType=\"%2\"/>")
                                 .arg(p.workbookDir + sheetPart, kWorksheetContentType);
    // These lookups return non-null, because openPackage already found the workbook, its rels part
    // and the content types.
    if (!insertBeforeClosing(findEntry(p.entries, p.workbookPart)->data, QStringLiteral("sheets"), sheetElement) ||
        !insertBeforeClosing(findEntry(p.entries, p.relsPart)->data, QStringLiteral("Relationships"), relElement) ||
        !insertBeforeClosing(findEntry(p.entries, QStringLiteral("[Content_Types].xml"))->data, QStringLiteral("Types"),
                             override))
        throw LqError(kFileError, QStringLiteral("%1 is not an Excel workbook (.xlsx)").arg(path));
    // The sheet part is added only after all three insertions have succeeded.
    p.entries.push_back({p.workbookDir + sheetPart, sheetXml});

    // The repacked zip goes to a second temporary, which is renamed over the workbook only once it
    // is complete.
    ExportTempFile result{export_temp_path(path)};
    writeZip(result.path, p.entries);
    replace_export_file(result.path, path);
    result.path.clear();
    // The name is returned for the caller; the writer below does not use it.
    return sheetName;
}

QString XlsxExportWriter::unavailableQuestion() const
{
    return QStringLiteral(
        "This export to Excel format was unsuccessful, as the workbook writer is not available on your "
        "machine. "
        "Would you like to export to *.csv format?");
}

ExportEnd XlsxExportWriter::write(ExportRows &rows, const ExportJob &job)
{
    job.showStatus(QStringLiteral("Exporting to Excel file. Please wait..."));
    const QFileInfo info(job.target);
    // A folder or other non-file at the target fails at once.
    if (info.exists() && !info.isFile())
        throw LqError(kFileError, QStringLiteral("Path/File access error: %1").arg(job.target));
    // An existing empty file holds no sheets to keep: it is written as a new workbook.
    if (job.append && info.exists() && info.size() > 0) {
        // A file that is not a readable workbook is left alone, and the step stays open.
        if (!is_xlsx_workbook(job.target)) {
            core::msgbox(QStringLiteral("%1 is not an Excel workbook (.xlsx), so no sheet can be added to it. "
                                        "The file was left unchanged.")
                             .arg(QDir::toNativeSeparators(job.target)));
            return ExportEnd::Refused;
        }
        append_xlsx_sheet(job.target, rows, job);
        return ExportEnd::Completed;
    }
    // "Create new file" replaces an existing file without asking, once the new one is complete.
    ExportTempFile temp{export_temp_path(job.target)};
    write_xlsx_workbook(temp.path, rows, job);
    replace_export_file(temp.path, job.target);
    temp.path.clear();
    return ExportEnd::Completed;
}

} // namespace dbmanager
