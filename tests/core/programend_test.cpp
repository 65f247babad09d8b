#include "core/programend.h"
#include "platform/mailsender.h"
#include "platform/ui/logondialog.h"
#include "support/peers.h"
#include "support/testhome.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QObject>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
    std::atomic_bool ownEnded = false;
    std::stop_token ownToken;
    std::thread own;
    {
        // A job on a thread of its owner's, registered while it runs.
        auto registration = std::make_shared<core::EndingJob>(core::JobStage::Transfers);
        ownToken = registration->token();
        own = std::thread([registration, &journal, &ownEnded]() mutable {
            while (!registration->token().stop_requested())
                std::this_thread::sleep_for(5ms);
            journal.add("transfer stopped");
            registration.reset();
            ownEnded = true;
        });
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(journal.lines.empty());

    EXPECT_TRUE(core::end_jobs());
    EXPECT_TRUE(ownEnded);
    own.join();
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"mailing stopped", "mailing let go", "mail stopped",
                                                       "mail let go", "transfer stopped"}));
    EXPECT_TRUE(ownToken.stop_requested());

    // The end is over: a job started now runs until stopped by its owner.
    Journal later;
    std::stop_source stop = core::start_job(core::JobStage::Mail, job(later, "later"));
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(later.lines.empty());
    stop.request_stop();
    EXPECT_TRUE(core::end_jobs());
    EXPECT_EQ(later.lines, (std::vector<std::string>{"later stopped", "later let go"}));
}

// A job that ignores its stop holds the end for the bound, not longer.
TEST(ProgramEnd, AJobThatDoesNotStopHoldsTheEndForTheBoundOnly)
{
    core::EndingJob stubborn(core::JobStage::Mail);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(core::end_jobs(300ms));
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
