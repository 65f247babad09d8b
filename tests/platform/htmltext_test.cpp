// The reading of HTML-only bodies by the rich-text reader's processes, where the machine goes
// against it: memory running out in a reading thread, a reader idle for hours, the program
// stopped with its readers, a reader that never says it is ready or answers out of turn.
#include "platform/htmlreaders.h"
#include "platform/htmltext.h"
#include "platform/mailstore.h"
#include "support/failatalloc.h"
#include "support/onecore.h"
#include "support/testhome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <new>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

using namespace platform;
using namespace std::chrono_literals;

namespace {

constexpr qsizetype kLimit = 8 * 1024 * 1024;

QByteArray fixtureBytes(const QString &name)
{
    QFile f(QStringLiteral(LQ_FIXTURES_DIR "/html-earlier/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString fixtureText(const QString &name)
{
    return QString::fromUtf8(fixtureBytes(name));
}

// The state letter of a process (R, S, T, ...), 0 when it is gone.
char stateOf(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() ? line.at(close + 2) : 0;
}

// Reads on a thread of its own, so that a reading that would wait for good fails the test
// instead of holding it.
std::optional<HtmlText> readWithin(const QString &html, std::chrono::seconds most)
{
    auto reading = std::make_shared<std::promise<HtmlText>>();
    std::future<HtmlText> read = reading->get_future();
    std::thread([reading, html] {
        try {
            reading->set_value(htmlToText(html, kLimit));
        } catch (...) {
            reading->set_exception(std::current_exception());
        }
    }).detach();
    if (read.wait_for(most) != std::future_status::ready)
        return std::nullopt;
    return read.get();
}

class HtmlTextReading : public TestHome {
protected:
    void SetUp() override
    {
        TestHome::SetUp();
        setReaderGuardsForTests({});
        setRichTextBoundForTests(0ns);
    }
    void TearDown() override
    {
        setReaderGuardsForTests({});
        setRichTextBoundForTests(0ns);
        TestHome::TearDown();
    }
};

} // namespace

// Memory runs out at each allocation in turn of the thread that reads a body for the screen
// thread (as MailIntake::whole reads a mail): the caller gets std::bad_alloc or the text, the
// program goes on, and the next body is read by the reader, which none of the failures kept.
TEST_F(HtmlTextReading, MemoryRunningOutInAReadingThreadIsThrownToTheCallerAndHoldsNoReader)
{
    if (!FailAtAlloc::available())
        GTEST_SKIP() << "allocations cannot be made to fail in this build";
    const QString html = fixtureText(QStringLiteral("rowspan-form-mailer.html"));
    const QString expected = fixtureText(QStringLiteral("rowspan-form-mailer.txt"));
    ASSERT_FALSE(html.isEmpty());
    const OneCore core;
    ASSERT_TRUE(core.pinned());
    ASSERT_EQ(htmlToText(html, kLimit).text, expected);
    int thrown = 0;
    for (int nth = 1;; ++nth) {
        ASSERT_LT(nth, 1000) << "the reading never ran out of allocations to fail";
        bool failed = false;
        {
            const FailAtAlloc fail(nth);
            try {
                const HtmlText read = htmlToText(html, kLimit);
                EXPECT_EQ(read.text, expected) << nth;
            } catch (const std::bad_alloc &) {
                ++thrown;
            }
            failed = fail.failed();
        }
        const std::optional<HtmlText> next = readWithin(html, 60s);
        ASSERT_TRUE(next.has_value()) << "the reader stayed taken after allocation " << nth << " failed";
        EXPECT_EQ(next->text, expected) << nth;
        EXPECT_EQ(next->note, QString()) << nth;
        if (!failed)
            break;
    }
    EXPECT_GT(thrown, 0);
}

// Memory runs out at each allocation in turn of the threads that read an inbox: every mail
// read has its own body, a mail that could not be read is told, never given another's text,
// and the next walk reads every mail.
TEST_F(HtmlTextReading, MemoryRunningOutWhileAnInboxIsReadGivesNoMailAnothersBody)
{
    if (!FailAtAlloc::available())
        GTEST_SKIP() << "allocations cannot be made to fail in this build";
    const QString root = QDir(home()).filePath(QStringLiteral("Maildir"));
    for (const char *sub : {"new", "cur", "tmp"})
        ASSERT_TRUE(QDir().mkpath(QDir(root).filePath(QLatin1String(sub))));
    constexpr int kMails = 48; // enough that each thread takes several at a time
    for (int i = 0; i < kMails; ++i) {
        QFile f(QDir(root).filePath(QStringLiteral("new/%1.M%2P1.htmlhost").arg(1720000000 + i).arg(i)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("From: ann@x.example\r\nSubject: Mail " + QByteArray::number(i) +
                "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                "Content-Type: text/html; charset=utf-8\r\n\r\n<p>Name: Mail " +
                QByteArray::number(i) + "</p>");
    }
    const OneCore core;
    ASSERT_TRUE(core.pinned());
    const auto walk = [&root](int *read, int *told) {
        MailStore(root).forEachInbox(
            [read](const MailItem &item) {
                EXPECT_EQ(QStringLiteral("Name: ") + item.subject, item.body);
                ++*read;
                return true;
            },
            [told](const QString &, const QString &) { ++*told; });
    };
    for (int nth = 1;; ++nth) {
        ASSERT_LT(nth, 100000) << "the walk never ran out of allocations to fail";
        bool failed = false, thrown = false;
        int read = 0, told = 0;
        {
            const FailAtAlloc fail(nth);
            try {
                walk(&read, &told);
            } catch (const std::bad_alloc &) {
                thrown = true; // the walk failed as a whole, told to its caller
            }
            failed = fail.failed();
        }
        if (!thrown) {
            EXPECT_EQ(read + told, kMails) << nth;
        }
        read = told = 0;
        walk(&read, &told);
        EXPECT_EQ(read, kMails) << nth;
        if (!failed || HasFailure()) {
            std::printf("allocations failed in turn: %d\n", nth);
            break;
        }
    }
}

// A reader idle for hours has used processor time of its own (its look for the program, a few
// tenths of a millisecond a second): none of it is charged to the next body, however long that
// body waits for a core. Scaled: the reader looks without pause, the bound is a second, and the
// body waits for its core longer than that.
TEST_F(HtmlTextReading, AReaderIdleForHoursHasItsWholeBoundForTheNextBody)
{
    const QString html = fixtureText(QStringLiteral("rowspan-form-mailer.html"));
    const QString expected = fixtureText(QStringLiteral("rowspan-form-mailer.txt"));
    const OneCore core;
    ASSERT_TRUE(core.pinned());
    constexpr std::chrono::nanoseconds kBound = 1s;
    setRichTextBoundForTests(kBound);
    ReaderGuardsForTests guards;
    guards.watchEvery = 0us;
    setReaderGuardsForTests(guards);
    ASSERT_EQ(htmlToText(html, kLimit).text, expected);
    const auto idle = htmlReaderProcesses();
    ASSERT_EQ(idle.size(), 1);
    const pid_t reader = idle.cbegin().key();
    // Idle until it has used more time of its own than a body may.
    for (int i = 0; htmlReaderProcesses().value(reader) < idle.value(reader) + kBound * 3 / 2; ++i) {
        ASSERT_LT(i, 6000) << "the idle reader used no time";
        std::this_thread::sleep_for(20ms);
    }
    // The body waits for its core longer than its bound: the reader stands still meanwhile.
    ASSERT_EQ(::kill(reader, SIGSTOP), 0);
    auto reading = std::async(std::launch::async, [&html] { return htmlToText(html, kLimit); });
    std::this_thread::sleep_for(kBound * 3 / 2);
    ASSERT_EQ(::kill(reader, SIGCONT), 0);
    ASSERT_EQ(reading.wait_for(120s), std::future_status::ready);
    const HtmlText read = reading.get();
    EXPECT_EQ(read.text, expected);
    EXPECT_EQ(read.note, QString());
    EXPECT_TRUE(htmlReaderProcesses().contains(reader)) << "the reader was ended";
}

namespace {

// Runs this test program's case name in a process group of its own, env added; its pid.
pid_t startChildCase(const QString &name, const QList<std::pair<QByteArray, QByteArray>> &env)
{
    QList<QByteArray> strings;
    for (char **e = environ; *e; ++e)
        strings << QByteArray(*e);
    for (const auto &[key, value] : env)
        strings << key + '=' + value;
    std::vector<char *> envp;
    for (QByteArray &s : strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
    QByteArray filter = "--gtest_filter=" + name.toUtf8();
    char *argv[] = {program.data(), filter.data(), nullptr};
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, program.constData(), nullptr, &attributes, argv, envp.data());
    ::posix_spawnattr_destroy(&attributes);
    return failed == 0 ? pid : -1;
}

// The exit status of a child, waited for two minutes at most; -1 when it did not end then.
int endOf(pid_t child)
{
    for (int i = 0; i < 12000; ++i) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child)
            return status;
        std::this_thread::sleep_for(10ms);
    }
    ::kill(-child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return -1;
}

} // namespace

// The program stopped with its readers while a body is read (a paused container, Ctrl-Z) for
// longer than the hang guard: once it goes on, the reading goes on and the text is the reader's.
// Scaled: the guard is a second, the stop three.
TEST_F(HtmlTextReading, AReadingUnderWayWhenTheProgramIsStoppedIsNotTakenAsHung)
{
    const QString mark = QDir(home()).filePath(QStringLiteral("reading"));
    const pid_t child = startChildCase(QStringLiteral("HtmlTextReadingChild.ReadsAnEnquiryAfterAShortBody"),
                                       {{"LQ_HTML_CHILD_MARK", QFile::encodeName(mark)}});
    ASSERT_GT(child, 0);
    // Its reader at work on the enquiry, which takes it half a second at least.
    pid_t reader = 0;
    std::chrono::nanoseconds from{0};
    for (int i = 0; !reader || htmlReaderProcesses(child).value(reader) < from + 50ms; ++i) {
        ASSERT_LT(i, 12000) << "the child read no enquiry";
        if (!reader && QFile::exists(mark)) {
            const auto found = htmlReaderProcesses(child);
            ASSERT_EQ(found.size(), 1);
            reader = found.cbegin().key();
            from = found.cbegin().value();
        }
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(::kill(-child, SIGSTOP), 0);
    for (int i = 0; stateOf(child) != 'T' || stateOf(reader) != 'T'; ++i) {
        ASSERT_LT(i, 6000) << "the program did not stop";
        std::this_thread::sleep_for(5ms);
    }
    std::this_thread::sleep_for(3s);
    ASSERT_EQ(::kill(-child, SIGCONT), 0);
    const int status = endOf(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's reading failed: " << status;
}

// The child of the case above: a short body, then the enquiry, each read by the reader.
TEST(HtmlTextReadingChild, ReadsAnEnquiryAfterAShortBody)
{
    const QByteArray mark = qgetenv("LQ_HTML_CHILD_MARK");
    if (mark.isEmpty())
        GTEST_SKIP() << "run by HtmlTextReading.AReadingUnderWayWhenTheProgramIsStoppedIsNotTakenAsHung";
    ReaderGuardsForTests guards;
    guards.hangGuard = 1s;
    setReaderGuardsForTests(guards);
    ASSERT_EQ(htmlToText(QStringLiteral("<p>Name: Ann</p>"), kLimit).text, QStringLiteral("Name: Ann"));
    QFile marked(QFile::decodeName(mark));
    ASSERT_TRUE(marked.open(QIODevice::WriteOnly));
    marked.close();
    const HtmlText read = htmlToText(fixtureText(QStringLiteral("rule-form-above-newsletter.html")), kLimit);
    EXPECT_EQ(read.text, fixtureText(QStringLiteral("rule-form-above-newsletter.txt")));
    EXPECT_EQ(read.note, QString());
}

namespace {

// A reader program of the test's own, its script given; it notes each start in starts.
QString fakeReader(const QString &folder, const QByteArray &script)
{
    const QString path = QDir(folder).filePath(QStringLiteral("fake-reader"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(script) != script.size())
        return {};
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

} // namespace

// A reader that never says it is ready costs its short start guard once: the mails after it
// are read in one pass at once, not each after another start that waits in vain.
TEST_F(HtmlTextReading, AReaderThatNeverGreetsIsStartedOnceAndNotForEveryMail)
{
    const QString starts = QDir(home()).filePath(QStringLiteral("starts"));
    ReaderGuardsForTests guards;
    guards.startGuard = 1s;
    guards.program =
        fakeReader(home(), "#!/bin/sh\necho started >> '" + QFile::encodeName(starts) + "'\nexec sleep 600\n");
    ASSERT_FALSE(guards.program.isEmpty());
    setReaderGuardsForTests(guards);
    const QStringList kinds{QStringLiteral("gmail-div-br"), QStringLiteral("hr-form-mailer"),
                            QStringLiteral("text-between-rows")};
    for (const QString &kind : kinds) {
        const QString html = fixtureText(kind + QStringLiteral(".html"));
        const HtmlText read = htmlToText(html, kLimit);
        EXPECT_EQ(read.text, htmlToTextInOnePass(html, kLimit).text) << qPrintable(kind);
    }
    QFile f(starts);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("started\n"));
}

// An answer numbered for another request is never taken as the body's text: the reader is
// ended and the body read in one pass, and the mail says why.
TEST_F(HtmlTextReading, AnAnswerOutOfTurnIsNotTakenForTheBodysText)
{
    ReaderGuardsForTests guards;
    guards.program = fakeReader(home(), R"(#!/usr/bin/python3
import os, struct, sys
out = os.fdopen(0, 'wb', buffering=0)
inp = os.fdopen(os.dup(0), 'rb', buffering=0)
def read(n):
    data = b''
    while len(data) < n:
        more = inp.read(n - len(data))
        if not more:
            sys.exit(0)
        data += more
    return data
out.write(struct.pack('<4Q', 0, 0, 0, 0))
while True:
    number, units, most = struct.unpack('<3Q', read(24))
    read(units * 2)
    text = 'Name: Someone else'.encode('utf-16-le')
    out.write(struct.pack('<4Q', number + 1, 0, len(text) // 2, len(text) // 2) + text)
)");
    ASSERT_FALSE(guards.program.isEmpty());
    setReaderGuardsForTests(guards);
    const HtmlText read = htmlToText(QStringLiteral("<p>Name: Ann</p>"), kLimit);
    EXPECT_EQ(read.text, QStringLiteral("Name: Ann"));
    EXPECT_EQ(read.note, QStringLiteral("the rich-text reader ended while reading it (it answered out of turn), so "
                                        "it was read in one pass"));
}
