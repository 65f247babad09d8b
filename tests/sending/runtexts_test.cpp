/*
 * Checks the two texts built from a mailing's results: run_end_text, which reports the refused and
 * deferred recipients when a run ends, and unfinished_offer, which asks whether to send or keep a
 * mailing left in the queue. Helpers build numbered refusal and deferral lists that all carry one
 * fixed server reply. Table-driven cases then compare the heading, each recipient's line and the
 * whole text. Together they check singular and plural agreement, the order of the sections and
 * which counts go in brackets. Every case runs under SCOPED_TRACE, so a failure names the text
 * that was expected.
 */
#include "sending/runtexts.h"

#include <gtest/gtest.h>

using namespace sending;

namespace {

// Every refused recipient gets this reply. The tests look for it right after each address, which
// shows the server's words are carried into the message unchanged.
const QString kRefusal = QStringLiteral("The mail server refused the recipient: 550 5.1.1 mailbox unavailable");
const QString kDeferral = QStringLiteral("The mail server deferred the recipient: 452 4.2.2 Mailbox full");

QList<RefusedMail> refusedOf(int n)
{
    QList<RefusedMail> out;
    for (int i = 1; i <= n; ++i)
        out.append({QStringLiteral("bad%1@x.com").arg(i), kRefusal});
    return out;
}

// Same as refusedOf, but as (address, reply) pairs, the shape run_end_text takes for its third
// argument.
QList<QPair<QString, QString>> deferredOf(int n)
{
    QList<QPair<QString, QString>> out;
    for (int i = 1; i <= n; ++i)
        out.append({QStringLiteral("full%1@x.com").arg(i), kDeferral});
    return out;
}

// One row of the singular/plural table: the counts passed in and the heading line expected back.
struct EndCase {
    int total;
    int refused;
    int deferred;
    const char *first; // the message's first line
};

TEST(RunEndText, ReadsRightInTheSingularAndThePlural)
{
    // Each case changes one count. One against two refused of 6 switches "was" to "were", a total
    // of 1 switches "mails" to "mail", and one against three deferred switches "it stays" to "they
    // stay".
    const EndCase cases[] = {
        {6, 1, 0, "1 of 6 mails was refused:"},
        {6, 2, 0, "2 of 6 mails were refused:"},
        {1, 1, 0, "1 of 1 mail was refused:"},
        {6, 0, 1, "1 mail was deferred by the mail server; it stays queued and will be tried again at the next Send:"},
        {6, 0, 3,
         "3 mails were deferred by the mail server; they stay queued and will be tried again at the next Send:"},
    };
    for (const EndCase &c : cases) {
        SCOPED_TRACE(c.first);
        const QString text = run_end_text(c.total, refusedOf(c.refused), deferredOf(c.deferred));
        // section(..., 0, 0) keeps only the text before the first newline, so this compares just
        // the heading. The recipient lines are checked separately below.
        EXPECT_EQ(text.section(QLatin1Char('\n'), 0, 0), QString::fromUtf8(c.first));
        // Each recipient on a line of his own, with the server's words.
        for (int i = 1; i <= c.refused; ++i)
            EXPECT_TRUE(text.contains(QStringLiteral("\nbad%1@x.com: ").arg(i) + kRefusal));
        // These checks only ask that each line is present somewhere. The order of the sections and
        // lines is pinned by the exact comparison in the next test.
        for (int i = 1; i <= c.deferred; ++i)
            EXPECT_TRUE(text.contains(QStringLiteral("\nfull%1@x.com: ").arg(i) + kDeferral));
    }
}

TEST(RunEndText, TellsRefusalsThenDeferralsAndNothingWhenThereIsNeither)
{
    // Pins the whole layout: heading, blank line, one line per refusal, blank line, deferral
    // heading, blank line, then the deferral lines separated by single newlines.
    EXPECT_EQ(run_end_text(6, refusedOf(1), deferredOf(2)),
              QStringLiteral("1 of 6 mails was refused:\n\nbad1@x.com: ") + kRefusal +
                  QStringLiteral("\n\n2 mails were deferred by the mail server; they stay queued and will be tried "
                                 "again at the next Send:\n\nfull1@x.com: ") +
                  kDeferral + QStringLiteral("\nfull2@x.com: ") + kDeferral);
    // An address that could not be used has no reply to show.
    EXPECT_EQ(run_end_text(3, {{QStringLiteral("nobody"), QString()}}, {}),
              QStringLiteral("1 of 3 mails was refused:\n\nnobody"));
    // With both lists empty the result is empty text, not a heading with no lines under it.
    EXPECT_TRUE(run_end_text(6, {}, {}).isEmpty());
}

// Each field is copied one by one into a QueueState. The two strings are the expected offer
// question and the expected keep-for-later question.
struct OfferCase {
    int total, sent, refused, skipped, attempting, pending, deferred;
    const char *offer;
    const char *keep;
};

TEST(UnfinishedOffer, SaysWhatWaitsAndCountsEachOutcomeAsItIs)
{
    // Deferred mails count inside pending: 4 sent + 1 refused + 1 pending = 6, and that one
    // pending mail is the deferred one. The text says "ended with" only when nothing is being
    // attempted and every pending mail is deferred; otherwise it says "interrupted". The "after N
    // of M" figure adds sent, refused and deferred, e.g. 3 + 1 + 1 = 5 of 8. "Remaining" counts
    // pending plus attempting, e.g. 1 + 1 = 2 gives "mails".
    const OfferCase cases[] = {
        // Nothing but deferred mails left: not interrupted.
        {6, 4, 1, 0, 0, 1, 1,
         "A mailing of 6 mails ended with 1 mail deferred by the mail server (4 sent, 1 refused). Send the deferred "
         "mail again now?",
         "Keep the deferred mail of this mailing for later?"},
        {6, 3, 0, 1, 0, 2, 2,
         "A mailing of 6 mails ended with 2 mails deferred by the mail server (3 sent, 1 left out). Send the "
         "deferred mails again now?",
         "Keep the deferred mails of this mailing for later?"},
        {1, 0, 0, 0, 0, 1, 1,
         "A mailing of 1 mail ended with 1 mail deferred by the mail server. Send the deferred mail again now?",
         "Keep the deferred mail of this mailing for later?"},
        // Interrupted: the mails dealt with, told apart when not all of them went.
        {5, 1, 0, 0, 1, 3, 0, "A mailing was interrupted after 1 of 5 mails. Send the remaining mails now?",
         "Keep the remaining mails of this mailing for later?"},
        {6, 4, 1, 0, 0, 1, 0,
         "A mailing was interrupted after 5 of 6 mails (4 sent, 1 refused). Send the remaining mail now?",
         "Keep the remaining mail of this mailing for later?"},
        {8, 3, 1, 0, 0, 4, 1,
         "A mailing was interrupted after 5 of 8 mails (3 sent, 1 refused, 1 deferred by the mail server). Send the "
         "remaining mails now?",
         "Keep the remaining mails of this mailing for later?"},
        // A mail in doubt waits too, deferred ones beside it or not.
        {3, 1, 0, 0, 1, 1, 1,
         "A mailing was interrupted after 2 of 3 mails (1 sent, 1 deferred by the mail server). Send the remaining "
         "mails now?",
         "Keep the remaining mails of this mailing for later?"},
        {1, 0, 0, 0, 0, 1, 0, "A mailing was interrupted after 0 of 1 mail. Send the remaining mail now?",
         "Keep the remaining mail of this mailing for later?"},
    };
    for (const OfferCase &c : cases) {
        SCOPED_TRACE(c.offer);
        // The state is filled in by hand, so the wording is tested without any database or queue.
        QueueState s;
        s.total = c.total;
        s.sent = c.sent;
        s.refused = c.refused;
        s.skipped = c.skipped;
        s.attempting = c.attempting;
        s.pending = c.pending;
        s.deferred = c.deferred;
        // Called without the settings' From address, so no sentence about the From appears in
        // these texts.
        const UnfinishedOffer o = unfinished_offer(s);
        EXPECT_EQ(o.offer, QString::fromUtf8(c.offer));
        EXPECT_EQ(o.keep, QString::fromUtf8(c.keep));
    }
}

} // namespace
