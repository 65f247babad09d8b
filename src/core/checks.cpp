/*
 * Checks text typed by the user before it is stored or sent: account, table and field names,
 * reserved words, mailbox addresses, domain parts and FTP names. valid_name trims the caller's
 * variable with trim_spaces and then tests each character; valid_name_text runs the same test on a
 * copy. sendable_address adds the sender's own resolveAddress check on top of valid_email, so an
 * address passes only when both take it as it stands.
 */
#include "core/checks.h"

#include "core/database.h"
#include "platform/addressform.h"
#include "platform/lqerror.h"
#include "platform/mailsender.h"

#include <QStringList>

#include <algorithm>

namespace core {

namespace {
bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Split on commas, trimmed and upper-cased when first used, so the case and spaces written here do
// not affect matching.
const char *const kReservedWords =
    "ADD, ALL, Alphanumeric, ALTER, AND, ANY, Application, AS, ASC, Assistant, AUTOINCREMENT, Avg, BETWEEN, "
    "BINARY, BIT, BOOLEAN, BY, BYTE, CHAR, CHARACTER, COLUMN, COMP, COMPUTE, CompactDatabase, CONSTRAINT, "
    "Container, Count, COuNTER, CREATE, CreateDatabase, CreateField, CreateGroup, CreateIndex, CreateObject, "
    "CreateProperty, CreateRelation, CreateTableDef, CreateUser, CreateWorkspace, CURRENCY, CurrentUser, "
    "DATABASE, DATE, DATETIME, DELETE, DESC, Description, DISALLOW, DISTINCT, DISTINCTROW, Document, DOUBLE, "
    "DROP, Echo, Else, End, Eqv, Error, EXISTS, Exit, FALSE, Field, Fields, FillCache, FLOAT, FLOAT4, FLOAT8, "
    "FOREIGN, Form, forms, FROM, Full, FUNCTION, GENERAL, GetObject, GetOption, GotoPage, GROUP, GROUPBY, GUID, "
    "HAVING, Idle, IEEEDOUBLE, TEEESINGLE, If, IGNORE, Imp, IN, INDEX, Indexes, INNER, INSERT, InsertText, INT, "
    "INTEGER, INTEGER1, INTEGER2, INTEGER4, INTO, IS, join, key, LEFT, Level, Like, LOGICAL, LOGICAL1, LONG, "
    "LONGBINARY, LONGTEXT, Macro, Match, Max, Min, Mod, MEMO, Module, MONEY, Move, NAME, NewPassword, NO, Not, "
    "NULL, NUMBER, NUMERIC, Object, OLEOBJECT, OFF, oN, OpenRecordset, OPTION, OR, ORDER, Outer, OWNERACCESS, "
    "Parameter, PARAMETERS, Partial, PERCENT, PIVOT, PRIMARY, PROCEDURE, Property, Queries, Query, Quit, REAL, "
    "Recalc, Recordset, REFERENCES, Refresh, RefreshLink, RegisterDatabase, Relation, Repaint, RepairDatabase, "
    "Report, Reports, Requery, RIGHT, SCREEN, SECTION, SELECT, SET, SetFocus, SetOption, SHORT, SINGLE, SMALLINT, "
    "SOME, SQL, stDev, StDevP, STRING, Sum, TABLE, TableDef, TableDefs, TableID, TEXT, TIME, TIMESTAMP, TOP, "
    "TRANSFORM, TRUE, Type, UNION, UNIQUE, UPDATE, VALUE, VALUES, Var, VarP, VARBINARY, VARCHAR, WHERE, WITH, "
    "Workspace, xor, year, yes, yesno";
// Appended as they stand, without upper-casing, so they must be written in capitals to match;
// repeats of the main list only add duplicate entries.
const char *const kExtraWords[] = {"FROM", "TO",     "AS",       "SELECT", "TABLE", "ALTER",
                                   "DROP", "DELETE", "POSITION", "ORDER",  "DESC"};
} // namespace

bool valid_name(QString &name)
{
    name = trim_spaces(name);
    // The first character must be a letter after trimming: "  a1_ " becomes "a1_" and passes,
    // while "_a", "1a" and an all-space name fail.
    if (name.isEmpty() || !isAsciiLetter(name.at(0)))
        return false;
    for (QChar c : name)
        if (!isAsciiLetter(c) && !isDigit(c) && c != QLatin1Char('_'))
            return false;
    return true;
}

bool valid_name_text(const QString &name)
{
    QString copy = name;
    return valid_name(copy);
}

bool is_reserved_word(const QString &name)
{
    // Built once, on the first call, by a function-local static initializer.
    static const QStringList words = [] {
        QStringList list;
        for (const QString &w : QString::fromLatin1(kReservedWords).split(QLatin1Char(',')))
            list.append(trim_spaces(w).toUpper());
        for (const char *w : kExtraWords)
            list.append(QString::fromLatin1(w));
        return list;
    }();
    // Both sides are upper-cased, so "select" matches "SELECT"; the name is not trimmed here, so "
    // select" does not match.
    return words.contains(name.toUpper());
}

bool has_unsafe_address_char(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        // Tested one UTF-16 unit at a time: C0 controls (NUL, TAB, CR, LF), DEL, the C1 range
        // 0x80–0x9F and the Unicode line and paragraph separators.
        const char16_t u = c.unicode();
        return u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029 ||
               c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('`');
    });
}

bool valid_email(const QString &address)
{
    // The same form the published page, its scripts and the sender take: a "+" or "'" the
    // page let through is not refused here, and nothing passes that could end a header,
    // a line or a quoted value.
    return platform::is_mailbox_address(address);
}

bool sendable_address(const QString &address)
{
    if (!valid_email(address))
        return false;
    try {
        // Passes only when the sender's check returns the address unchanged; a rewritten form, or
        // an LqError thrown by the check, refuses it.
        return platform::resolveAddress(address) == address;
    } catch (const platform::LqError &) {
        return false;
    }
}

bool valid_ftp_name(const QString &name)
{
    // "-" and "." are common in web folder names (cgi-bin, img.old); names that would
    // address another folder ("..", "/") are refused by the FTP layer's own checks.
    for (QChar c : name) {
        // Spaces are accepted anywhere, leading and trailing included, and an empty name passes
        // because the loop never runs.
        if (c == QLatin1Char(' ') || isDigit(c) || isAsciiLetter(c) || c == QLatin1Char('_') || c == QLatin1Char('-') ||
            c == QLatin1Char('.'))
            continue;
        return false;
    }
    return true;
}

} // namespace core
