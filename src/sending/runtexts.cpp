/*
 * Builds the texts a user reads about a mailing. run_end_text joins a finished run's refusals and
 * deferrals into one message. unfinished_offer words the question for a mailing left open. It says
 * "ended" when all that waits is mail the server deferred, and "interrupted" otherwise. It adds
 * counts of the outcomes and a note when the mailing's From differs from the Mail Settings' From.
 */
#include "sending/runtexts.h"

#include "platform/lqerror.h"
#include "platform/mailsender.h"

#include <QStringList>

namespace sending {

namespace {

QString mails(int n)
{
    // Only exactly one is singular: 0 gives "mails".
    return n == 1 ? QStringLiteral("mail") : QStringLiteral("mails");
}

// "4 sent, 1 refused, 2 left out": the counts that are not naught.
QStringList outcomeCounts(const QueueState &s)
{
    QStringList out;
    if (s.sent > 0)
        out << QStringLiteral("%1 sent").arg(s.sent);
    if (s.refused > 0)
        out << QStringLiteral("%1 refused").arg(s.refused);
    if (s.skipped > 0)
        out << QStringLiteral("%1 left out").arg(s.skipped);
    return out;
}

QString addressPart(const QString &from)
{
    try {
        // Only the resolved address parts are compared, in lower case; when one cannot be resolved
        // its trimmed, lower-cased text stands in.
        return platform::resolveAddress(from).toLower();
    } catch (const platform::LqError &) {
        return from.trimmed().toLower();
    }
}

// Where the rest goes from: the mailing keeps the From it began with, which its mails'
// unsubscribe address names. Told when the Mail Settings name another From now.
QString fromText(const QueueState &s, const QString &settingsFrom)
{
    // A mailing with no stored From, or whose address matches the settings', adds nothing to the
    // offer.
    if (s.fromAddress.isEmpty() || addressPart(s.fromAddress) == addressPart(settingsFrom))
        return {};
    return QStringLiteral(" It goes on from %1, the address it began with, and not from %2 of the Mail Settings.")
        .arg(s.fromAddress, settingsFrom.trimmed().isEmpty() ? QStringLiteral("the From") : settingsFrom.trimmed());
}

} // namespace

QString run_end_text(int total, const QList<RefusedMail> &refused, const QList<QPair<QString, QString>> &deferred)
{
    QStringList parts;
    if (!refused.isEmpty()) {
        QStringList lines;
        for (const RefusedMail &r : refused)
            lines << (r.reason.isEmpty() ? r.address : r.address + QStringLiteral(": ") + r.reason);
        const int n = int(refused.size());
        // The noun agrees with total and the verb with n: 2 refused of 10 gives "2 of 10 mails
        // were refused:" followed by one line per recipient.
        parts << QStringLiteral("%1 of %2 %3 %4 refused:\n\n")
                         .arg(n)
                         .arg(total)
                         .arg(mails(total), n == 1 ? QStringLiteral("was") : QStringLiteral("were")) +
                     lines.join(QLatin1Char('\n'));
    }
    if (!deferred.isEmpty()) {
        QStringList lines;
        for (const auto &[address, reply] : deferred)
            lines << address + QStringLiteral(": ") + reply;
        const int n = int(deferred.size());
        parts << (n == 1 ? QStringLiteral("1 mail was deferred by the mail server; it stays queued and will be tried "
                                          "again at the next Send:\n\n")
                         : QStringLiteral("%1 mails were deferred by the mail server; they stay queued and will be "
                                          "tried again at the next Send:\n\n")
                               .arg(n)) +
                     lines.join(QLatin1Char('\n'));
    }
    // Parts are separated by a blank line; with no refusals and no deferrals the result is empty.
    return parts.join(QStringLiteral("\n\n"));
}

UnfinishedOffer unfinished_offer(const QueueState &s, const QString &settingsFrom)
{
    UnfinishedOffer o;
    QStringList counts = outcomeCounts(s);
    // Example: total 10, sent 7, refused 1, pending 2, both deferred, none attempting gives "A
    // mailing of 10 mails ended with 2 mails deferred by the mail server (7 sent, 1 refused)."
    // followed by the question.
    if (s.attempting == 0 && s.pending > 0 && s.deferred == s.pending) {
        // Every mail was dealt with; what waits is what the server put off.
        const QString them =
            s.deferred == 1 ? QStringLiteral("the deferred mail") : QStringLiteral("the deferred mails");
        o.offer = QStringLiteral("A mailing of %1 %2 ended with %3 %4 deferred by the mail server")
                      .arg(s.total)
                      .arg(mails(s.total))
                      .arg(s.deferred)
                      .arg(mails(s.deferred));
        if (!counts.isEmpty())
            o.offer += QStringLiteral(" (") + counts.join(QStringLiteral(", ")) + QLatin1Char(')');
        o.offer += QLatin1Char('.') + fromText(s, settingsFrom) + QStringLiteral(" Send ") + them +
                   QStringLiteral(" again now?");
        o.keep = QStringLiteral("Keep ") + them + QStringLiteral(" of this mailing for later?");
        return o;
    }
    // The mails the server answered or that were left out; the rest still waits.
    const int done = s.sent + s.refused + s.skipped + s.deferred;
    const int remaining = s.pending + s.attempting;
    const QString rest = remaining == 1 ? QStringLiteral("the remaining mail") : QStringLiteral("the remaining mails");
    o.offer = QStringLiteral("A mailing was interrupted after %1 of %2 %3").arg(done).arg(s.total).arg(mails(s.total));
    // All of them sent needs no telling.
    if (done > s.sent) {
        if (s.deferred > 0)
            counts << QStringLiteral("%1 deferred by the mail server").arg(s.deferred);
        o.offer += QStringLiteral(" (") + counts.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    o.offer += QLatin1Char('.') + fromText(s, settingsFrom) + QStringLiteral(" Send ") + rest + QStringLiteral(" now?");
    o.keep = QStringLiteral("Keep ") + rest + QStringLiteral(" of this mailing for later?");
    return o;
}

} // namespace sending
