#include "core/programend.h"
#include "platform/ftpclient.h"
#include "platform/mailsender.h"
#include "platform/programendbound.h"
#include "platform/screenwait.h"
#include "platform/ui/logondialog.h"
#include "support/peers.h"
#include "support/programending.h"
#include "support/testhome.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// What the jobs did, in order, from any thread.
struct Journal {
    std::mutex mutex;
    std::vector<std::string> lines;
    void add(const std::string &line)
    {
        const std::lock_guard lock(mutex);
        lines.push_back(line);
    }
};

// Something a job holds that is slow to go; gone tells when it went.
struct Held {
    Held(Journal *j, std::string n) : journal(j), name(std::move(n)) {}
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    Journal *journal;
    std::string name;
    ~Held()
    {
        std::this_thread::sleep_for(200ms);
        journal->add(name + " let go");
    }
};

// Waits for its stop, then winds up for a while, holding what it holds until it has ended.
std::function<void(std::stop_token)> job(Journal &journal, const std::string &name)
{
    auto held = std::make_shared<Held>(&journal, name);
    return [&journal, name, held](std::stop_token stop) {
        while (!stop.stop_requested())
            std::this_thread::sleep_for(5ms);
        journal.add(name + " stopped");
        std::this_thread::sleep_for(200ms);
    };
}

} // namespace

// The end stops the mailings first and waits until they let go of all they hold before it
// stops the mails; it returns once every job has ended, its thread included.
TEST(ProgramEnd, StopsTheJobsStageByStageAndReturnsOnceAllHaveLetGo)
{
    Journal journal;
    core::start_job(core::JobStage::Mail, job(journal, "mail"));
    core::start_job(core::JobStage::Mailings, job(journal, "mailing"));
    std::stop_token ownToken;
    std::thread own;
    {
        // A job on a thread of its owner's, registered while it runs.
        auto registration = std::make_shared<core::EndingJob>(core::JobStage::Transfers);
        ownToken = registration->token();
        own = std::thread([registration, &journal]() mutable {
            while (!registration->token().stop_requested())
                std::this_thread::sleep_for(5ms);
            journal.add("transfer stopped");
            registration.reset();
        });
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(journal.lines.empty());

    EXPECT_TRUE(core::end_jobs());
    // Read before the join: the owner's thread may still be on its way out, but its
    // registration has ended and what it did before is in the journal.
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"mailing stopped", "mailing let go", "mail stopped",
                                                       "mail let go", "transfer stopped"}));
    own.join();
    EXPECT_TRUE(ownToken.stop_requested());
}

// A job that ignores its stop holds the end for the bound, not longer.
TEST(ProgramEnd, AJobThatDoesNotStopHoldsTheEndForTheBoundOnly)
{
    platform::setProgramEndBound(300ms);
    core::EndingJob stubborn(core::JobStage::Mail);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(core::end_jobs());
    EXPECT_GE(timer.elapsed(), 250);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_TRUE(stubborn.token().stop_requested());
}

// The end's steps (a window's clean-up of the database) run once every job has ended, and
// only for windows still there.
TEST(ProgramEnd, ItsStepsRunOnceEveryJobHasEndedAndOnlyForWindowsStillThere)
{
    Journal journal;
    core::start_job(core::JobStage::Mailings, job(journal, "mailing"));
    QObject window;
    auto closed = std::make_unique<QObject>();
    core::at_program_end(&window, [&journal] { journal.add("step"); });
    core::at_program_end(closed.get(), [&journal] { journal.add("closed window's step"); });
    closed.reset();
    core::finish_program_jobs();
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"mailing stopped", "mailing let go", "step"}));
}

namespace {
class ProgramEndMail : public TestHome {};
} // namespace

// Mail Settings' OK replaces an idle sender whose server never answers its QUIT: the
// goodbye is said off the screen thread, so OK returns at once, and the end waits for it.
TEST_F(ProgramEndMail, TheSenderMailSettingsReplaceSaysGoodbyeOffTheScreenThread)
{
    core::install_program_end(); // as the program does at its start
    SmtpPeer peer;
    ASSERT_TRUE(peer.start({}, {}, {}, {QStringLiteral("--silent-at"), QStringLiteral("quit")}));
    smtpConfig(peer.port(), QStringLiteral("office@lumen.example"), home()).save();
    platform::setDefaultSender(nullptr);
    platform::OutgoingMail mail;
    mail.to = QStringList{QStringLiteral("ann@client.example")};
    mail.subject = QStringLiteral("Offer");
    mail.textBody = QStringLiteral("x");
    platform::defaultSender()->send(mail); // its connection stays open for the next mail
    ASSERT_EQ(peer.received(1).size(), 1);

    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttons"))->button(QDialogButtonBox::Ok)->click();
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(platform::editMailSettings());
    EXPECT_LT(clock.elapsed(), 1500); // the server is waited for 2 s

    // The goodbye goes all the same, and the end waits until it is over.
    const QDeadlineTimer deadline(20000);
    while (!peer.silences().contains(QStringLiteral("quit")) && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_TRUE(peer.silences().contains(QStringLiteral("quit")));
    EXPECT_TRUE(core::end_jobs());
}

namespace {

// Work on a thread of its own that the screen waits for: once stopped it still takes
// windUp to end (a call that returns only when its name lookup does).
class SlowToStop {
public:
    explicit SlowToStop(std::chrono::milliseconds windUp)
        : m_thread([this, windUp] {
              while (!m_stop)
                  std::this_thread::sleep_for(5ms);
              std::this_thread::sleep_for(windUp);
              wait.finish();
          })
    {
    }
    ~SlowToStop()
    {
        m_stop = true;
        m_thread.join();
    }
    SlowToStop(const SlowToStop &) = delete;
    SlowToStop &operator=(const SlowToStop &) = delete;
    // The screen waits for it as the program does, and stops it when the program ends.
    bool waitOnScreen()
    {
        std::stop_source stop;
        const std::stop_callback onStop(stop.get_token(), [this] { m_stop = true; });
        return wait.wait(QEventLoop::AllEvents, -1, stop);
    }

    platform::ScreenWait wait;

private:
    std::atomic_bool m_stop = false;
    std::thread m_thread;
};

} // namespace

// Once the end is asked, work started is stopped at once: while a screen wait stops what it
// waits for, and after the jobs' end, as a window starts a transfer when it closes.
TEST(ProgramEnd, WorkStartedOnceTheEndIsAskedIsStoppedAtOnce)
{
    core::set_program_end_handler(nullptr);
    bool stoppedDuringTheWait = false;
    programending::runInApplicationLoop([&] {
        QTimer::singleShot(50, [] { core::end_program(0); }); // File > Exit
        platform::ScreenWait wait;
        std::stop_source stop;
        const std::stop_callback onStop(stop.get_token(), [&] {
            stoppedDuringTheWait = core::EndingJob(core::JobStage::Transfers).token().stop_requested();
            wait.finish();
        });
        wait.wait(QEventLoop::AllEvents, -1, stop);
    });
    EXPECT_TRUE(stoppedDuringTheWait);

    EXPECT_TRUE(core::end_jobs());
    Journal journal;
    std::stop_source own = core::start_job(core::JobStage::Transfers, job(journal, "transfer"));
    EXPECT_TRUE(core::EndingJob(core::JobStage::Mail).token().stop_requested());
    // Its owner waits for it, as a window's FTP session does when it goes.
    const QDeadlineTimer deadline(5000);
    while (journal.lines.size() < 2 && !deadline.hasExpired())
        std::this_thread::sleep_for(5ms);
    own.request_stop();
    EXPECT_TRUE(core::end_jobs());
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"transfer stopped", "transfer let go"}));
}

// The end's waits share one deadline, from when the end is asked: a screen wait that took
// most of it leaves the jobs only the rest.
TEST(ProgramEnd, ItsWaitsShareOneDeadlineFromWhenItIsAsked)
{
    core::set_program_end_handler(nullptr);
    platform::setProgramEndBound(3000ms);
    auto stubborn = std::make_unique<core::EndingJob>(core::JobStage::Mail);
    SlowToStop work(2500ms);
    QElapsedTimer sinceAsked;
    bool waited = false;
    bool ended = true;
    qint64 took = -1;
    programending::runInApplicationLoop([&] {
        QTimer::singleShot(50, [&] {
            sinceAsked.start();
            core::end_program(0);
        });
        waited = work.waitOnScreen();
        ended = core::end_jobs();
        took = sinceAsked.elapsed();
        stubborn.reset(); // else the end that follows ends the process
    });
    EXPECT_TRUE(waited);
    EXPECT_FALSE(ended);
    EXPECT_GE(took, 2500);
    EXPECT_LT(took, 4500); // a bound for each wait: 5.5 s
}

namespace {

platform::OutgoingMail offer()
{
    platform::OutgoingMail mail;
    mail.to = QStringList{QStringLiteral("ann@client.example")};
    mail.subject = QStringLiteral("Offer");
    mail.textBody = QStringLiteral("x");
    return mail;
}

// Starts this test program again to run one test, with more environment; returns at once.
void startChild(QProcess &program, const QString &test, const QHash<QString, QString> &environment)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.begin(); it != environment.end(); ++it)
        env.insert(it.key(), it.value());
    program.setProcessEnvironment(env);
    program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test});
}

// Reads what the child says until it has said line; false when it ended or took a minute first.
bool readUntil(QProcess &program, QByteArray &said, const QByteArray &line)
{
    const QDeadlineTimer deadline(60000);
    while (!said.contains(line) && program.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        program.waitForReadyRead(100);
        said += program.readAllStandardOutput();
    }
    return said.contains(line);
}

} // namespace

// The program of ProgramEndMail.TheDefaultSenderSaysGoodbyeBeforeMainReturns: a mail through
// the default sender keeps its connection open, then File > Exit, as the program runs.
TEST(EndingMailChild, SendsAMailAndEnds)
{
    if (qEnvironmentVariableIsEmpty("LQ_END_MAIL_CHILD"))
        GTEST_SKIP() << "run by ProgramEndMail in a process of its own";
    core::install_program_end(); // as the program does at its start
    platform::defaultSender()->send(offer());
    QTimer::singleShot(0, qApp, [] { core::end_program(0); });
    QCoreApplication::exec();
    std::cout << "LEAVING MAIN" << std::endl;
}

// The default sender's connection is let go by the program's end, before main returns: the
// server hears QUIT then, and nothing is left to wait on it after main (nor to say QUIT
// there, after the TLS library may have cleaned up).
TEST_F(ProgramEndMail, TheDefaultSenderSaysGoodbyeBeforeMainReturns)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start({}, {}, {}, {QStringLiteral("--silent-at"), QStringLiteral("quit")}));
    smtpConfig(peer.port(), QStringLiteral("office@lumen.example"), home()).save();
    QProcess program;
    startChild(program, QStringLiteral("EndingMailChild.SendsAMailAndEnds"),
               {{QStringLiteral("LQ_END_MAIL_CHILD"), QStringLiteral("1")}});
    QByteArray said;
    ASSERT_TRUE(readUntil(program, said, "LEAVING MAIN")) << said.toStdString();
    QElapsedTimer afterMain;
    afterMain.start();
    const QStringList heardBeforeMainReturned = peer.silences();
    ASSERT_TRUE(program.waitForFinished(30000));
    const qint64 exitTook = afterMain.elapsed();
    said += program.readAllStandardOutput();

    EXPECT_EQ(peer.received(1).size(), 1);
    EXPECT_TRUE(heardBeforeMainReturned.contains(QStringLiteral("quit"))) << "QUIT was left for after main";
    EXPECT_LT(exitTook, 1500) << "something waited on the server after main (it is left 2 s)";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << said.toStdString() << program.readAllStandardError().toStdString();
}

// The program of ProgramEndMail.AnExitWithWorkOnSilentServersKeepsOneBound: an idle mail
// connection and an FTP transfer's connection on servers that never answer QUIT, a mailing
// and a screen wait whose work take 2 s to wind up; then File > Exit with a 3 s bound.
TEST(EndingBoundChild, EndsWithWorkOnSilentServers)
{
    if (qEnvironmentVariableIsEmpty("LQ_END_FTP_PORT"))
        GTEST_SKIP() << "run by ProgramEndMail in a process of its own";
    platform::setProgramEndBound(3000ms);
    core::install_program_end(); // as the program does at its start
    platform::defaultSender()->send(offer());

    platform::FtpOptions ftp;
    ftp.host = QStringLiteral("127.0.0.1:") + qEnvironmentVariable("LQ_END_FTP_PORT");
    ftp.user = QStringLiteral("user");
    ftp.password = QStringLiteral("secret");
    ftp.timeoutSeconds = 30;
    std::atomic_bool open = false;
    core::start_job(core::JobStage::Transfers, [&ftp, &open](std::stop_token stop) {
        platform::FtpClient client;
        open = client.open(ftp);
        while (!stop.stop_requested())
            std::this_thread::sleep_for(5ms);
    }); // the client says QUIT as it goes
    const QDeadlineTimer deadline(20000);
    while (!open && !deadline.hasExpired())
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(open);
    core::start_job(core::JobStage::Mailings, [](std::stop_token stop) {
        while (!stop.stop_requested())
            std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(2000ms); // writes what it sent
    });

    SlowToStop work(2000ms);
    QTimer::singleShot(0, qApp, [&work] {
        QTimer::singleShot(50, [] {
            std::cout << "END ASKED" << std::endl;
            core::end_program(0);
        });
        work.waitOnScreen();
    });
    QCoreApplication::exec();
    core::finish_program_jobs(); // as main does before it returns
    std::cout << "LEAVING MAIN" << std::endl;
}

// File > Exit while mail and FTP connections wait on servers that never answer QUIT, a
// mailing winds up and the screen waits for work that is slow to stop: the whole end keeps
// the one bound, not one for each of its waits.
TEST_F(ProgramEndMail, AnExitWithWorkOnSilentServersKeepsOneBound)
{
    SmtpPeer smtp;
    ASSERT_TRUE(smtp.start({}, {}, {}, {QStringLiteral("--silent-at"), QStringLiteral("quit")}));
    smtpConfig(smtp.port(), QStringLiteral("office@lumen.example"), home()).save();
    FtpPeerOptions silentAtQuit;
    silentAtQuit.stalls = {QStringLiteral("QUIT=60")};
    FtpPeer ftp;
    ASSERT_TRUE(ftp.start(silentAtQuit));
    QProcess program;
    startChild(program, QStringLiteral("EndingBoundChild.EndsWithWorkOnSilentServers"),
               {{QStringLiteral("LQ_END_FTP_PORT"), QString::number(ftp.port())}});
    QByteArray said;
    ASSERT_TRUE(readUntil(program, said, "END ASKED")) << said.toStdString();
    QElapsedTimer sinceAsked;
    sinceAsked.start();
    ASSERT_TRUE(program.waitForFinished(60000));
    const qint64 took = sinceAsked.elapsed();
    said += program.readAllStandardOutput();
    const QByteArray warned = program.readAllStandardError();

    EXPECT_EQ(smtp.received(1).size(), 1);
    EXPECT_LT(took, 5500) << said.toStdString(); // its waits one after another: 8 s
    EXPECT_TRUE(warned.contains("within 3000 ms")) << warned.toStdString();
}
