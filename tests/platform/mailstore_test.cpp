#include "platform/htmltext.h"
#include "platform/lqerror.h"
#include "platform/mailstore.h"
#include "support/onecore.h"
#include "support/testhome.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTimeZone>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <optional>
#include <thread>

#include <unistd.h>

using namespace platform;

namespace {

const QString fixtureRoot = QStringLiteral(LQ_FIXTURES_DIR "/maildir");

// The fixture tree copied into the test's own folder, so moves never touch the fixtures.
QString copyFixtureMaildir(const QString &target)
{
    QDirIterator it(fixtureRoot, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString dest = QDir(target).filePath(QDir(fixtureRoot).relativeFilePath(source));
        QDir().mkpath(QFileInfo(dest).absolutePath());
        QFile::copy(source, dest);
    }
    return target;
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

class MailStoreTest : public TestHome {
protected:
    void SetUp() override
    {
        TestHome::SetUp();
        root = copyFixtureMaildir(QDir(home()).filePath(QStringLiteral("Maildir")));
        // The mail without Received and Date is dated by its file.
        QFile undated(QDir(root).filePath(QStringLiteral("new/1700000005.M105P15.mailhost")));
        ASSERT_TRUE(undated.open(QIODevice::ReadWrite));
        ASSERT_TRUE(undated.setFileTime(utc(2023, 11, 17, 6, 30, 45).addMSecs(750), QFileDevice::FileModificationTime));
    }
    void TearDown() override
    {
        setRichTextBoundForTests(std::chrono::nanoseconds(0));
        TestHome::TearDown();
    }

    // Bodies built to hold the reader meet a bound of 2 s of its time here instead of its own
    // (10 s): what becomes of them is the same, sooner.
    static void shortBound() { setRichTextBoundForTests(std::chrono::seconds(2)); }

    QString root;
};

TEST_F(MailStoreTest, FixturesReadAsTheirSendersWroteThem)
{
    const struct {
        const char *file;
        const char *subject;
        const char *senderAddress;
        const char *senderName;
        const char *to;
        const char *toAddress;
        QDateTime received;
        const char *body;
    } rows[] = {
        // CRLF, multipart/alternative, quoted-printable with a soft break, encoded words
        {"cur/1700000002.M102P12.mailhost:2,S", "Anfrage für Preise", "jm@client.example", "Jürgen Müller",
         "Sales <sales@lumen.example>, info@lumen.example", "sales@lumen.example", utc(2023, 11, 13, 8, 0, 5),
         "Name: Jürgen Müller\nCity: Köln\nComment: a long line that is soft wrapped here\n"},
        // LF, the first of two Received fields, folded
        {"new/1700000001.M101P11.mailhost", "Price request", "ann@client.example", "Ann Smith", "sales@lumen.example",
         "sales@lumen.example", utc(2023, 11, 14, 9, 15, 30), "Name: Ann Smith\nCity: Leeds\nPhone: 0113 496 0000\n"},
        // base64, ISO-8859-1 text and subject
        {"new/1700000003.M103P13.mailhost", "Réservation été", "eloise@client.example", "",
         "Lumen Sales <sales@lumen.example>", "sales@lumen.example", utc(2023, 11, 16, 4, 59, 59),
         "Nom: Éloïse Dubois\nVille: Orléans\n"},
        // HTML only in Windows-1252, dated by its Date field
        {"cur/1700000004.M104P14.mailhost:2,", "Brochure", "bob@client.example", "Bob Stone", "sales@lumen.example",
         "sales@lumen.example", utc(2023, 11, 16, 12, 0, 0), "Name: Bob & Co\nCity: York\nCafé € menu"},
        // dated by its file, to the second
        {"new/1700000005.M105P15.mailhost", "No date", "carol@client.example", "", "sales@lumen.example",
         "sales@lumen.example", utc(2023, 11, 17, 6, 30, 45), "Hello\n"},
    };

    const QList<MailItem> inbox = MailStore(root).inbox();
    // The malformed file is left out; the rest come oldest received first.
    ASSERT_EQ(inbox.size(), int(std::size(rows)));
    for (int i = 0; i < inbox.size(); ++i) {
        const auto &row = rows[i];
        const MailItem &item = inbox[i];
        SCOPED_TRACE(row.file);
        EXPECT_EQ(item.path, QDir(root).filePath(QString::fromUtf8(row.file)));
        EXPECT_EQ(item.subject, QString::fromUtf8(row.subject));
        EXPECT_EQ(item.senderAddress, QString::fromUtf8(row.senderAddress));
        EXPECT_EQ(item.senderName, QString::fromUtf8(row.senderName));
        EXPECT_EQ(item.to, QString::fromUtf8(row.to));
        EXPECT_EQ(item.toAddress, QString::fromUtf8(row.toAddress));
        EXPECT_EQ(item.received, row.received) << qPrintable(item.received.toString(Qt::ISODateWithMs));
        EXPECT_EQ(item.received.timeSpec(), Qt::LocalTime);
        EXPECT_EQ(item.body, QString::fromUtf8(row.body)) << qPrintable(item.body);
    }
    EXPECT_EQ(inbox[1].messageId, QStringLiteral("20231114091400.ann@client.example"));
}

TEST_F(MailStoreTest, MalformedFileIsSkippedWithoutStoppingTheWalk)
{
    EXPECT_FALSE(MailStore::readMessage(QDir(root).filePath(QStringLiteral("new/1700000006.M106P16.mailhost"))));
    EXPECT_FALSE(MailStore::readMessage(QDir(root).filePath(QStringLiteral("new/missing"))));
    QFile empty(QDir(root).filePath(QStringLiteral("new/1700000007.M107P17.mailhost")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile binary(QDir(root).filePath(QStringLiteral("cur/1700000008.M108P18.mailhost:2,")));
    ASSERT_TRUE(binary.open(QIODevice::WriteOnly));
    binary.write(QByteArray("\x00\xff\xfe\x01\r\n\r\n\x80", 8));
    binary.close();

    EXPECT_EQ(MailStore(root).inbox().size(), 5);
}

TEST_F(MailStoreTest, AContentTypeWithoutSubtypeIsReadAsPlainTextWithItsCharset)
{
    const QByteArray head = "From: ann@x.example\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n";
    const struct {
        QByteArray mail;
        QString body;
    } cases[] = {
        {head + "Content-Type: text; charset=iso-8859-1\r\n\r\nName: M\xfcller\r\n",
         QStringLiteral("Name: M\u00fcller\n")},
        {head + "Content-Type: text; charset=us-ascii\r\n\r\nName: Ann\r\n", QStringLiteral("Name: Ann\n")},
        {head + "Content-Type: text\r\n\r\nName: Ann\r\n", QStringLiteral("Name: Ann\n")},
        {head + "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text; "
                "charset=\"windows-1252\"\r\n\r\nCity: K\xf6ln\r\n--b--\r\n",
         QStringLiteral("City: K\u00f6ln")},
        // A valid type that is not text stays what it is.
        {head + "Content-Type: application/octet-stream\r\n\r\nName: Ann\r\n", QString()},
    };
    int n = 0;
    for (const auto &c : cases) {
        const QString path = QDir(home()).filePath(QStringLiteral("m%1.eml").arg(++n));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.mail);
        f.close();
        const auto item = MailStore::readMessage(path);
        ASSERT_TRUE(item.has_value()) << n;
        EXPECT_EQ(item->body, c.body) << n;
    }
}

// An HTML-only mail of the given markup, written into the test's folder; returns its path.
QString writeHtmlMail(const QString &folder, const QString &name, const QByteArray &html)
{
    const QString path = QDir(folder).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write("From: ann@x.example\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
            "Content-Type: text/html; charset=utf-8\r\n\r\n" +
            html);
    return path;
}

// HTML-only mails read as the text the intake has always made of them: blocks, breaks and
// table cells on lines of their own, short table rows filled out (mail maps count these
// lines), white space collapsed, entities decoded, scripts, styles and titles left out.
TEST_F(MailStoreTest, HtmlOnlyBodiesReadAsTheirText)
{
    const struct {
        const char16_t *html;
        const char16_t *text;
    } cases[] = {
        {u"<html><head><style>p { color: red; }</style></head><body>\n<p>Name: Bob &amp; Co</p><p>City: "
         u"York<br>Caf&eacute; &euro; menu</p>\n</body></html>",
         u"Name: Bob & Co\nCity: York\nCaf\u00e9 \u20ac menu"},
        {u"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", u"\na\nb\nc\n\n"},
        {u"<p>before</p><table border=1><tr><th>Name</th><td>Ann</td></tr></table><p>after</p>",
         u"before\nName\nAnn\n\nafter"},
        {u"<table><tr><td>a</td><td><table><tr><td>b</td><td>c</td></tr></table></td></tr></table>end",
         u"\na\n\nb\nc\n\nend"},
        {u"<ul><li>one</li><li>two</li></ul><ol><li>x</li></ol>after", u"one\ntwo\nx\nafter"},
        {u"<div>a</div><div>b<div>c</div>d</div>", u"a\nb\ncd"},
        {u"a   b\nc\td &nbsp; e&nbsp;&nbsp;f", u"a b c d   e  f"},
        {u"<pre>\nline1\n  line2\n</pre>after", u"line1\n  line2\nafter"},
        {u"a<br><br>b<br>", u"a\n\nb\n"},
        {u"a<img src=\"x.png\">b", u"a\ufffcb"},
        {u"<script>var a=\"\";</script>t<!-- c<p>omment -->u<title>TT</title>v", u"tuv"},
        {u"&lt;&gt;&quot;&#39;&#x41;&#65;&amp;&copy;&nosuch;&amp &#x1F600;", u"<>\"'AA&\u00a9&nosuch;&amp \U0001F600"},
        {u"<div>a</div>\nb", u"a b"},
        {u"<table>\n<tr>\n<td>Name:</td>\n<td>Ann</td>\n</tr>\n<tr>\n<td>City:</td>\n<td>Leeds</td>\n</tr>\n</"
         u"table>\n<p>Thanks</p>",
         u"\nName:\nAnn\nCity:\nLeeds\n\nThanks"},
        {u"Hello<br>\nName: Ann<br>\nCity: Leeds<br>\n", u"Hello\nName: Ann\nCity: Leeds\n"},
        {u"<div>Name: Ann</div>\n<div>City: Leeds</div>\n<div><br></div>\n<div>Bye</div>",
         u"Name: Ann\nCity: Leeds\n\n\nBye"},
        {u"<table><tr><td colspan=2>a</td></tr><tr><td>b</td><td>c</td><td>d</td></tr></table>", u"\na\n\nb\nc\nd\n"},
        {u"<table><tr><td rowspan=2>a</td><td>b</td></tr><tr><td>c</td></tr></table>", u"\na\nb\nc\n"},
        {u"<table><tr><td>a<td>b<tr><td>c</table>after", u"\na\nb\nc\n\nafter"},
        {u"&#150;&#128;&#x9F;&#65&#66;x", u"\u2013\u20ac\u0178&#65Bx"},
        {u"<div dir=\"ltr\">Hello,<div><br></div><div>I would like a quote for <b>200</b> "
         u"pens.</div><div><br></div><div>Thanks,</div><div>Ann</div></div>",
         u"Hello,\n\n\nI would like a quote for 200 pens.\n\n\nThanks,\nAnn"},
        {u"<table width=\"100%\" cellpadding=\"4\"><tr><td bgcolor=\"#eee\"><b>Name</b></td><td>Ann &amp; "
         u"Bob</td></tr><tr><td bgcolor=\"#eee\"><b>E-mail</b></td><td><a "
         u"href=\"mailto:a@x.org\">a@x.org</a></td></tr></table><p style=\"font-size:10px\">Sent from the form</p>",
         u"\nName\nAnn & Bob\nE-mail\na@x.org\n\nSent from the form"},
        {u"<p class=MsoNormal>Dear Sir,<o:p></o:p></p><p class=MsoNormal><o:p>&nbsp;</o:p></p><p "
         u"class=MsoNormal>Please call me.<o:p></o:p></p>",
         u"Dear Sir,\n\nPlease call me."},
        {u"&apos;&nbsp;x&hellip;&rsquo;&euro;&trade;&AElig;&thetasym;&lang;&rang;&Amp;",
         u"' x\u2026\u2019\u20ac\u2122\u00c6\u03d1\u2329\u232a&Amp;"},
        {u"<p></p><p>x</p><p></p>", u"x\n"},
    };
    int n = 0;
    for (const auto &c : cases) {
        const QString html = QString::fromUtf16(c.html);
        const auto item =
            MailStore::readMessage(writeHtmlMail(home(), QStringLiteral("h%1.eml").arg(++n), html.toUtf8()));
        ASSERT_TRUE(item.has_value()) << n;
        EXPECT_EQ(item->body, QString::fromUtf16(c.text)) << qPrintable(html);
        EXPECT_EQ(item->problem, QString()) << n;
    }
}

QByteArray fixtureBytes(const QString &name)
{
    QFile f(QStringLiteral(LQ_FIXTURES_DIR "/html-earlier/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// HTML-only mails in the shapes web forms and mail programs send, each read line for line
// as the earlier release read it (its text kept beside each mail): maps taught on them
// count these lines, and no word of them is lost.
TEST_F(MailStoreTest, HtmlOnlyBodiesReadLineForLineAsTheEarlierReleaseReadThem)
{
    const char *const kinds[] = {
        "gmail-div-br",      "hr-form-mailer",     "hr-after-paragraph",           "hr-between-blocks",
        "text-between-rows", "text-between-cells", "white-space-attribute",        "white-space-style-sheet",
        "text-after-body",   "text-before-body",   "inline-closed-over-block",     "cells-without-table",
        "text-in-head",      "stray-pre-end",      "joined-by-script-anchor-span",
    };
    for (const char *kind : kinds) {
        const QString name = QString::fromLatin1(kind);
        const QByteArray html = fixtureBytes(name + QStringLiteral(".html"));
        ASSERT_FALSE(html.isEmpty()) << kind;
        const auto item = MailStore::readMessage(writeHtmlMail(home(), name + QStringLiteral(".eml"), html));
        ASSERT_TRUE(item.has_value()) << kind;
        EXPECT_EQ(item->body.split(QLatin1Char('\n')),
                  QString::fromUtf8(fixtureBytes(name + QStringLiteral(".txt"))).split(QLatin1Char('\n')))
            << kind;
        EXPECT_EQ(item->problem, QString()) << kind;
    }
}

// The inbox is read on several threads at once: each HTML-only mail still reads as it reads alone.
TEST_F(MailStoreTest, HtmlOnlyMailsReadTogetherReadAsEachReadsAlone)
{
    const QStringList kinds{QStringLiteral("gmail-div-br"), QStringLiteral("hr-form-mailer"),
                            QStringLiteral("text-between-rows"), QStringLiteral("white-space-style-sheet"),
                            QStringLiteral("inline-closed-over-block")};
    QHash<QString, QString> expected;
    for (int i = 0; i < 60; ++i) {
        const QString kind = kinds.at(i % kinds.size());
        const QString subject = QStringLiteral("%1 %2").arg(kind).arg(i);
        QFile f(QDir(root).filePath(QStringLiteral("new/%1.M%2P1.htmlhost").arg(1710000000 + i).arg(i)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("From: ann@x.example\r\nSubject: " + subject.toUtf8() +
                "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                "Content-Type: text/html; charset=utf-8\r\n\r\n" +
                fixtureBytes(kind + QStringLiteral(".html")));
        expected.insert(subject, QString::fromUtf8(fixtureBytes(kind + QStringLiteral(".txt"))));
    }
    int seen = 0;
    for (const MailItem &item : MailStore(root).inbox()) {
        if (!expected.contains(item.subject))
            continue;
        ++seen;
        EXPECT_EQ(item.body, expected.value(item.subject)) << qPrintable(item.subject);
    }
    EXPECT_EQ(seen, 60);
}

// A body the rich-text reader takes a while over is read off the screen thread: the windows
// are drawn meanwhile, and the text is that reader's.
TEST_F(MailStoreTest, ASlowHtmlBodyIsReadWhileTheScreenIsDrawn)
{
    constexpr int kDepth = 1000;
    const QString path = writeHtmlMail(home(), QStringLiteral("slow.eml"),
                                       QByteArray("<table><tr><td>").repeated(kDepth) + "Name: Deep" +
                                           QByteArray("</td></tr></table>").repeated(kDepth));
    bool drawn = false;
    QTimer::singleShot(0, [&drawn] { drawn = true; });
    const auto item = MailStore::readMessage(path);
    ASSERT_TRUE(item.has_value());
    EXPECT_TRUE(drawn);
    EXPECT_TRUE(item->body ==
                QString(kDepth, QLatin1Char('\n')) + QStringLiteral("Name: Deep") + QString(kDepth, QLatin1Char('\n')))
        << item->body.size();
}

// An HTML-only mail of the given markup in the store's inbox, its subject naming it.
void putHtmlMail(const QString &root, int i, const QString &subject, const QByteArray &html)
{
    QFile f(QDir(root).filePath(QStringLiteral("new/%1.M%2P1.htmlhost").arg(1720000000 + i).arg(i)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("From: ann@x.example\r\nSubject: " + subject.toUtf8() +
            "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
            "Content-Type: text/html; charset=utf-8\r\n\r\n" +
            html);
}

// Mails the earlier release's reader read in a moment, however much markup they carry (a
// webmail enquiry above a forwarded newsletter full of conditional comments, a form with the
// largest row span, a report with "<=" in its cells and a table commented out, an enquiry
// whose template comments hold markup), read line for line as it read them, together on the
// intake's threads and each alone.
TEST_F(MailStoreTest, HtmlOnlyMailsTheEarlierReaderReadsInTimeReadAsItReadThemWhateverTheirMarkup)
{
    const QStringList kinds{QStringLiteral("gmail-above-newsletter"), QStringLiteral("rowspan-form-mailer"),
                            QStringLiteral("report-with-comparisons"), QStringLiteral("lt-in-comments")};
    QHash<QString, QString> expected;
    for (int i = 0; i < 24; ++i) {
        const QString kind = kinds.at(i % kinds.size());
        const QString subject = QStringLiteral("%1 %2").arg(kind).arg(i);
        putHtmlMail(root, i, subject, fixtureBytes(kind + QStringLiteral(".html")));
        expected.insert(subject, QString::fromUtf8(fixtureBytes(kind + QStringLiteral(".txt"))));
    }
    int seen = 0;
    for (const MailItem &item : MailStore(root).inbox()) {
        if (!expected.contains(item.subject))
            continue;
        ++seen;
        EXPECT_EQ(item.body.split(QLatin1Char('\n')), expected.value(item.subject).split(QLatin1Char('\n')))
            << qPrintable(item.subject);
        EXPECT_EQ(item.problem, QString()) << qPrintable(item.subject);
    }
    EXPECT_EQ(seen, 24);
    for (const QString &kind : kinds) {
        const auto alone = MailStore::readMessage(
            writeHtmlMail(home(), kind + QStringLiteral(".eml"), fixtureBytes(kind + QStringLiteral(".html"))));
        ASSERT_TRUE(alone.has_value()) << qPrintable(kind);
        EXPECT_EQ(alone->body, QString::fromUtf8(fixtureBytes(kind + QStringLiteral(".txt")))) << qPrintable(kind);
    }
}

// Bodies the earlier reader takes seconds or minutes over: 3,000 selectors of one style rule
// against thousands of elements, a <pre> of 400,000 lines, descendant rules against markup
// nested hundreds deep.
QByteArray slowSelectors()
{
    QByteArray selectors;
    for (int i = 0; i < 3000; ++i)
        selectors += (i ? ", i.c" : "i.c") + QByteArray::number(i) + " b";
    QByteArray body;
    for (int i = 0; i < 2400; ++i)
        body += "<b>" + QByteArray::number(i % 10) + "</b>";
    return "<html><head><style>" + selectors + " { color: red }</style></head><body><p>Name: Sel</p><i class=c7>" +
           body + "</i></body></html>";
}

QByteArray slowPre()
{
    return "<pre>Name: Pre\n" + QByteArray("line\n").repeated(400000) + "</pre>";
}

QByteArray slowNesting()
{
    QByteArray rules;
    for (int i = 0; i < 20; ++i)
        rules += ".k" + QByteArray::number(i) + " .q div { color: red }\n";
    return "<html><head><style>" + rules + "</style></head><body><p>Name: Deep</p>" +
           QByteArray("<div class=\"q\">").repeated(600) + "x" + QByteArray("</div>").repeated(600) + "</body></html>";
}

// The processor time (in clock ticks) each process this one started has used, from its stat.
QHash<int, qint64> childProcessTimes()
{
    QHash<int, qint64> times;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile children(QStringLiteral("/proc/self/task/%1/children").arg(task));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &pid : children.readAll().split(' ')) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid.trimmed())));
            if (pid.trimmed().isEmpty() || !stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 12)
                times.insert(pid.trimmed().toInt(), fields.at(11).toLongLong() + fields.at(12).toLongLong());
        }
    }
    return times;
}

// What the screen thread did between two turns of its event loop, measured by work, not by the
// clock (a busy machine slows every thread alike): the most processor time it spent itself, and
// how many turns it took while a reader process was at work.
class HeldWatch {
public:
    HeldWatch()
    {
        m_beat.setInterval(5);
        QObject::connect(&m_beat, &QTimer::timeout, [this] { look(); });
        m_lastOwn = ownTime();
        m_lastChildren = childProcessTimes();
        m_beat.start();
    }
    qint64 longestOwnWorkMs()
    {
        look();
        return m_longestOwnMs;
    }
    int turnsWhileAReaderWorked() const { return m_turnsWhileReading; }

private:
    static qint64 ownTime()
    {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }
    void look()
    {
        const qint64 own = ownTime();
        m_longestOwnMs = std::max(m_longestOwnMs, own - m_lastOwn);
        const QHash<int, qint64> children = childProcessTimes();
        for (auto it = children.cbegin(); it != children.cend(); ++it) {
            if (m_lastChildren.contains(it.key()) && it.value() > m_lastChildren.value(it.key())) {
                ++m_turnsWhileReading;
                break;
            }
        }
        m_lastChildren = children;
        // The look itself is the test's work, not the program's.
        m_lastOwn = ownTime();
    }

    QTimer m_beat;
    qint64 m_lastOwn = 0;
    qint64 m_longestOwnMs = 0;
    QHash<int, qint64> m_lastChildren;
    int m_turnsWhileReading = 0;
};

// However a body is built, its reading does not hold the screen thread: it neither reads there
// nor waits there while a reader process reads, and a reading past the reader's bound is ended
// and the body read in one pass (or the walk would never end).
TEST_F(MailStoreTest, NoHtmlBodyHoldsTheScreenThreadOrTheIntakePastItsBound)
{
    shortBound();
    const QByteArray nesting = slowNesting();
    const QString nestingInOnePass = htmlToTextInOnePass(QString::fromUtf8(nesting), 8 * 1024 * 1024).text;
    putHtmlMail(root, 1, QStringLiteral("selectors"), slowSelectors());
    putHtmlMail(root, 2, QStringLiteral("pre"), slowPre());
    putHtmlMail(root, 3, QStringLiteral("nesting"), nesting);
    qint64 heldMs = 0;
    int turns = 0;
    int seen = 0;
    {
        HeldWatch watch;
        MailStore(root).forEachInbox([&](const MailItem &item) {
            if (item.subject == QStringLiteral("selectors")) {
                EXPECT_TRUE(item.body.startsWith(QStringLiteral("Name: Sel\n"))) << qPrintable(item.body.left(80));
                ++seen;
            } else if (item.subject == QStringLiteral("pre")) {
                EXPECT_TRUE(item.body.startsWith(QStringLiteral("Name: Pre\nline\nline\n")));
                EXPECT_EQ(item.body.count(QLatin1Char('\n')), 400000);
                ++seen;
            } else if (item.subject == QStringLiteral("nesting")) {
                // Most of a minute for the earlier reader: ended at its bound, read in one pass.
                EXPECT_EQ(item.body, nestingInOnePass);
                EXPECT_TRUE(item.problem.contains(QStringLiteral("processor time"))) << qPrintable(item.problem);
                ++seen;
            }
            return true;
        });
        heldMs = watch.longestOwnWorkMs();
        turns = watch.turnsWhileAReaderWorked();
    }
    EXPECT_EQ(seen, 3);
    // The nesting alone keeps a reader at work for 2 s of its time: turned hundreds of times
    // when the screen thread only waits in its event loop, hardly ever when it waits for the
    // reading.
    EXPECT_GE(turns, 20) << "the screen thread waited for a reading";
    EXPECT_LT(heldMs, 1000) << "the screen thread read a body itself";
    std::printf("most work of the screen thread between two turns %lld ms; turns while a reader worked %d\n",
                static_cast<long long>(heldMs), turns);
}

// Kills the first of the readers idle before that has since spent a twentieth of a second of
// processor time, however long a busy machine takes to give it that; its pid, or 0 where the
// reading was done first.
int killReaderAtWork(const QHash<pid_t, std::chrono::nanoseconds> &before, const std::atomic<bool> &done)
{
    while (!done) {
        const QHash<pid_t, std::chrono::nanoseconds> now = htmlReaderProcesses();
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (now.value(it.key(), it.value()) - it.value() >= std::chrono::milliseconds(50)) {
                EXPECT_EQ(::kill(it.key(), SIGKILL), 0);
                return it.key();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

// A reader process killed while it reads costs that mail's reading alone: it is read in one
// pass, the error log is told why, and the mails after it are read as before.
TEST_F(MailStoreTest, AReaderKilledWhileReadingCostsThatMailsReadingAlone)
{
    // A reader left idle by a mail read before, so that the one that takes the body is known
    // and its time before it: an idle reader uses next to none.
    const auto first = MailStore::readMessage(writeHtmlMail(home(), QStringLiteral("first.eml"), "<p>Name: Ann</p>"));
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->body, QStringLiteral("Name: Ann"));
    const QHash<pid_t, std::chrono::nanoseconds> before = htmlReaderProcesses();
    ASSERT_FALSE(before.isEmpty());
    // Most of a minute for the earlier reader: only its bound or the kill ends this reading.
    const QByteArray slow = slowNesting();
    const QString path = writeHtmlMail(home(), QStringLiteral("slow.eml"), slow);
    std::optional<MailItem> item;
    std::atomic<bool> done{false};
    std::thread reading([&] {
        item = MailStore::readMessage(path);
        done = true;
    });
    // Killed once it has spent a twentieth of a second on the body: far from its bound.
    const int killed = killReaderAtWork(before, done);
    reading.join();
    ASSERT_NE(killed, 0) << "no reader process read the body";
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->body, htmlToTextInOnePass(QString::fromUtf8(slow), 8 * 1024 * 1024).text);
    EXPECT_TRUE(item->problem.contains(QStringLiteral("signal 9"))) << qPrintable(item->problem);
    EXPECT_TRUE(item->problem.contains(path)) << qPrintable(item->problem);
    EXPECT_FALSE(htmlReaderProcesses().contains(killed));

    for (const QString &kind : {QStringLiteral("rowspan-form-mailer"), QStringLiteral("gmail-div-br"),
                                QStringLiteral("report-with-comparisons")}) {
        const auto next = MailStore::readMessage(
            writeHtmlMail(home(), kind + QStringLiteral(".eml"), fixtureBytes(kind + QStringLiteral(".html"))));
        ASSERT_TRUE(next.has_value()) << qPrintable(kind);
        EXPECT_EQ(next->body, QString::fromUtf8(fixtureBytes(kind + QStringLiteral(".txt")))) << qPrintable(kind);
        EXPECT_EQ(next->problem, QString()) << qPrintable(kind);
    }
}

// Bodies handed to one reader together: a reader ended on one of them, past its bound or
// killed, costs that body's reading alone; the bodies before and after it are read as before.
TEST_F(MailStoreTest, AReaderEndedOnOneOfTheBodiesHandedToItTogetherCostsThatBodysReadingAlone)
{
    shortBound();
    constexpr qsizetype kLimit = 8 * 1024 * 1024;
    const QStringList kinds{QStringLiteral("rowspan-form-mailer"), QStringLiteral("gmail-div-br"),
                            QStringLiteral("report-with-comparisons")};
    const QString slow = QString::fromUtf8(slowNesting());
    QStringList bodies;
    for (const QString &kind : kinds)
        bodies << QString::fromUtf8(fixtureBytes(kind + QStringLiteral(".html")));
    bodies.insert(1, slow);
    const struct {
        const char *name;
        bool kill;
        QString note;
    } cases[] = {
        {"past its bound", false,
         QStringLiteral("the rich-text reader was ended as it had used 2 s of processor time on it, so it was read "
                        "in one pass")},
        {"killed", true,
         QStringLiteral("the rich-text reader ended while reading it (it was ended by signal 9), so it was read in "
                        "one pass")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A reader left idle, so that the one that takes the bodies is known with its time before.
        ASSERT_EQ(htmlToText(QStringLiteral("<p>Name: Ann</p>"), kLimit).text, QStringLiteral("Name: Ann"));
        const QHash<pid_t, std::chrono::nanoseconds> before = htmlReaderProcesses();
        ASSERT_FALSE(before.isEmpty());
        std::vector<HtmlText> read;
        std::atomic<bool> done{false};
        // Off the screen thread, where the bodies go to a reader together.
        std::thread reading([&] {
            read = htmlToTexts(bodies, kLimit);
            done = true;
        });
        // Killed once it has spent a twentieth of a second on the slow body (the one before it
        // takes a fraction of that).
        const int killed = c.kill ? killReaderAtWork(before, done) : 0;
        reading.join();
        if (c.kill) {
            ASSERT_NE(killed, 0) << "no reader process read the bodies";
        }
        ASSERT_EQ(read.size(), size_t(bodies.size()));
        EXPECT_EQ(read[1].text, htmlToTextInOnePass(slow, kLimit).text);
        EXPECT_EQ(read[1].note, c.note);
        for (qsizetype i = 0; i < kinds.size(); ++i) {
            const HtmlText &text = read[size_t(i == 0 ? 0 : i + 1)];
            EXPECT_EQ(text.text, QString::fromUtf8(fixtureBytes(kinds.at(i) + QStringLiteral(".txt"))))
                << qPrintable(kinds.at(i));
            EXPECT_EQ(text.note, QString()) << qPrintable(kinds.at(i));
            EXPECT_TRUE(text.complete) << qPrintable(kinds.at(i));
        }
    }
}

// A style sheet a mail names on this machine is not read: the text is the mail's own.
TEST_F(MailStoreTest, AStyleSheetTheMailNamesIsNotFetched)
{
    const QString sheet = QDir(home()).filePath(QStringLiteral("sheet.css"));
    QFile f(sheet);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("div { white-space: pre }");
    f.close();
    // By a path and by a path relative to where the program runs.
    const QByteArray body = "<div>Name:   Ann\nCity: Leeds</div>";
    const QString was = QDir::currentPath();
    QDir::setCurrent(home());
    const auto linked = MailStore::readMessage(writeHtmlMail(home(), QStringLiteral("linked.eml"),
                                                             "<html><head><style>@import url(\"" + sheet.toUtf8() +
                                                                 "\");</style><style>@import \"sheet.css\";</style>"
                                                                 "</head><body>" +
                                                                 body + "</body></html>"));
    QDir::setCurrent(was);
    ASSERT_TRUE(linked.has_value());
    EXPECT_EQ(linked->body, QStringLiteral("Name: Ann City: Leeds"));
}

// However deeply the markup nests, a mail is read in one pass, with all its text, and the mail
// says its reading was ended; markup that asks for more text than the bound is read as far as
// the bound and the mail says so.
TEST_F(MailStoreTest, DeepMarkupIsReadWholeAndABodyPastTheBoundIsCutWithANote)
{
    shortBound();
    constexpr int kDepth = 100000;
    const QString deepPath = writeHtmlMail(home(), QStringLiteral("deep.eml"),
                                           QByteArray("<table><tr><td>").repeated(kDepth) + "Name: Deep" +
                                               QByteArray("</td></tr></table>").repeated(kDepth));
    const auto deep = MailStore::readMessage(deepPath);
    ASSERT_TRUE(deep.has_value());
    EXPECT_TRUE(deep->body ==
                QString(kDepth, QLatin1Char('\n')) + QStringLiteral("Name: Deep") + QString(kDepth, QLatin1Char('\n')))
        << deep->body.size();
    EXPECT_EQ(deep->problem,
              QStringLiteral("The HTML body of the mail \"%1\" could not be read as earlier releases read it: the "
                             "rich-text reader was ended as it had used 2 s of processor time on it, so it was read in "
                             "one pass.")
                  .arg(deepPath))
        << qPrintable(deep->problem);

    // Unclosed, the same tables end with the body.
    const auto open = MailStore::readMessage(
        writeHtmlMail(home(), QStringLiteral("open.eml"), QByteArray("<table><tr><td>").repeated(kDepth) + "x"));
    ASSERT_TRUE(open.has_value());
    EXPECT_TRUE(open->body ==
                QString(kDepth, QLatin1Char('\n')) + QLatin1Char('x') + QString(kDepth, QLatin1Char('\n')));

    // Each short row is filled out to the widest one: 40,000 rows of 255 empty cells each.
    const QString wide = writeHtmlMail(home(), QStringLiteral("wide.eml"),
                                       "<table><tr><td colspan=1000>Name: Wide</td></tr>" +
                                           QByteArray("<tr><td>y</td></tr>").repeated(40000) + "</table>");
    const auto cut = MailStore::readMessage(wide);
    ASSERT_TRUE(cut.has_value());
    const QString row = QStringLiteral("\ny") + QString(255, QLatin1Char('\n'));
    EXPECT_TRUE(cut->body.startsWith(QStringLiteral("\nName: Wide") + row + row));
    EXPECT_LT(cut->body.count(QLatin1Char('y')), 40000);
    EXPECT_LE(cut->body.size(), 8 * 1024 * 1024);
    EXPECT_EQ(cut->problem, QStringLiteral("The body of the mail \"%1\" is too long to be read whole: what could "
                                           "be read of it was stored.")
                                .arg(wide));
}

TEST_F(MailStoreTest, ForEachInboxGoesInReceivedOrderAndStopsWhenAsked)
{
    QStringList subjects;
    MailStore(root).forEachInbox([&](const MailItem &item) {
        subjects << item.subject;
        return subjects.size() < 2;
    });
    EXPECT_EQ(subjects, (QStringList{QStringLiteral("Anfrage für Preise"), QStringLiteral("Price request")}));
}

TEST_F(MailStoreTest, ForEachInboxReadsEachMessageWhenItsTurnComes)
{
    // The mail program takes the later mail away while the first is being handled.
    const QString later = QDir(root).filePath(QStringLiteral("new/1700000001.M101P11.mailhost"));
    QStringList expected;
    for (const MailItem &item : MailStore(root).inbox())
        expected << item.subject;
    ASSERT_EQ(expected.value(1), QStringLiteral("Price request"));
    expected.removeAt(1);

    QStringList subjects;
    MailStore(root).forEachInbox([&](const MailItem &item) {
        subjects << item.subject;
        if (subjects.size() == 1) {
            EXPECT_TRUE(QFile::remove(later));
        }
        return true;
    });
    EXPECT_EQ(subjects, expected);
}

TEST_F(MailStoreTest, SubfolderIsFoundWithoutRegardToCase)
{
    MailStore store(root);
    EXPECT_EQ(store.findFolder(QStringLiteral("LUMEN_QUILL_WIZARD")), QStringLiteral("Lumen_Quill_wizard"));
    EXPECT_EQ(store.findFolder(QStringLiteral("Lumen_Quill")), QString());
    EXPECT_EQ(store.ensureFolder(QStringLiteral("lumen_quill_Wizard")), QStringLiteral("Lumen_Quill_wizard"));
    const QList<MailItem> earlier = store.folder(QStringLiteral("Lumen_Quill_Wizard"));
    ASSERT_EQ(earlier.size(), 1);
    EXPECT_EQ(earlier[0].subject, QStringLiteral("Taken earlier"));
    // No second folder was made for another spelling.
    EXPECT_EQ(QDir(root).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).size(), 4);
}

TEST_F(MailStoreTest, MissingFolderIsCreatedAsAMaildirFolder)
{
    MailStore store(root);
    EXPECT_EQ(store.ensureFolder(QStringLiteral("Archive")), QStringLiteral("Archive"));
    const QDir made(QDir(root).filePath(QStringLiteral(".Archive")));
    for (const char *sub : {"cur", "new", "tmp"})
        EXPECT_TRUE(made.exists(QLatin1String(sub))) << sub;
    EXPECT_EQ(store.findFolder(QStringLiteral("ARCHIVE")), QStringLiteral("Archive"));
    EXPECT_TRUE(store.folder(QStringLiteral("archive")).isEmpty());
}

TEST_F(MailStoreTest, FolderNamesThatLeaveTheStoreAreRefused)
{
    MailStore store(root);
    for (const char *name : {"../outside", "a/b", ".hidden", "", "x\ny"})
        EXPECT_THROW(store.ensureFolder(QString::fromUtf8(name)), LqError) << name;
    EXPECT_FALSE(QDir(home()).exists(QStringLiteral("outside")));
}

TEST_F(MailStoreTest, MoveTakesTheMailIntoTheSubfolder)
{
    MailStore store(root);
    const QList<MailItem> before = store.inbox();
    const MailItem unread = before[1]; // in new/
    const MailItem read = before[0];   // in cur/

    const QString movedUnread = store.move(unread, QStringLiteral("LUMEN_QUILL_WIZARD"));
    const QString movedRead = store.move(read, QStringLiteral("Lumen_Quill_Wizard"));

    EXPECT_EQ(movedUnread, QDir(root).filePath(QStringLiteral(".Lumen_Quill_wizard/new/1700000001.M101P11.mailhost")));
    EXPECT_EQ(movedRead,
              QDir(root).filePath(QStringLiteral(".Lumen_Quill_wizard/cur/1700000002.M102P12.mailhost:2,S")));
    EXPECT_FALSE(QFile::exists(unread.path));
    QStringList left;
    for (const MailItem &item : store.inbox())
        left << item.subject;
    EXPECT_EQ(left,
              (QStringList{QStringLiteral("Réservation été"), QStringLiteral("Brochure"), QStringLiteral("No date")}));
    QStringList taken;
    for (const MailItem &item : store.folder(QStringLiteral("lumen_quill_wizard")))
        taken << item.subject;
    EXPECT_EQ(taken, (QStringList{QStringLiteral("Taken earlier"), QStringLiteral("Anfrage für Preise"),
                                  QStringLiteral("Price request")}));
}

TEST_F(MailStoreTest, MoveRefusesAFileOutsideTheStore)
{
    MailStore store(root);
    const QString outside = QDir(home()).filePath(QStringLiteral("stray.eml"));
    QFile::copy(QDir(root).filePath(QStringLiteral("new/1700000001.M101P11.mailhost")), outside);
    MailItem item;
    item.path = outside;
    EXPECT_THROW(store.move(item, QStringLiteral("Lumen_Quill_wizard")), LqError);
    EXPECT_TRUE(QFile::exists(outside));
}

TEST_F(MailStoreTest, ARootThatIsNoMaildirIsAnError)
{
    MailStore store(QDir(home()).filePath(QStringLiteral("nothing-here")));
    EXPECT_FALSE(store.exists());
    EXPECT_THROW(store.inbox(), LqError);
    EXPECT_TRUE(MailStore(root).exists());
}

} // namespace
