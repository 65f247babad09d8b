#include "ftp/ftpsession.h"

#include "core/aside.h"
#include "core/errorlog.h"
#include "core/programend.h"
#include "core/settings.h"
#include "ftp/ftpoptions.h"
#include "ftp/profiles.h"
#include "ftp/uploadrecord.h"
#include "platform/lqerror.h"
#include "platform/programendbound.h"
#include "platform/settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace ftp {

using platform::FtpClient;
using platform::FtpFailure;

namespace {

// One thread that owns the FTP client and runs the jobs given to it in order. It is a job
// of the program's end, which stops it (the call running included), lets it say QUIT
// within the client's short wait for the answer, and joins its thread.
class Worker {
public:
    explicit Worker(std::atomic<qint64> *watch) : m_state(std::make_shared<State>())
    {
        core::start_job(
            core::JobStage::Transfers, [state = m_state, watch](std::stop_token end) { state->loop(end, watch); },
            m_state->end);
    }

    ~Worker()
    {
        m_state->end.request_stop();
        std::unique_lock lock(m_state->mutex);
        platform::waitWithinProgramEnd(
            m_state->changed, lock, [this] { return m_state->done; }, "an FTP connection did not end");
    }

    // The program's end stopped it: it takes no more jobs.
    bool ended() const { return m_state->end.stop_requested(); }
    std::stop_token endToken() const { return m_state->end.get_token(); }

    // Runs job on the worker and blocks until it has run: the screens call from work of
    // their own off the screen thread. False when the job did not run: the worker had been
    // stopped. Never given up on, as the job refers to the caller's frame: once stopped it
    // ends by itself (QUIT is bounded).
    bool run(const std::function<void(FtpClient &)> &job)
    {
        auto done = std::make_shared<bool>(false);
        bool ran = false;
        {
            const std::lock_guard lock(m_state->mutex);
            if (m_state->done || m_state->end.stop_requested())
                return false;
            m_state->jobs.push_back({[&job, &ran](FtpClient &c) {
                                         job(c);
                                         ran = true;
                                     },
                                     done});
        }
        m_state->changed.notify_all();
        std::unique_lock lock(m_state->mutex);
        m_state->changed.wait(lock, [&] { return *done; });
        return ran;
    }

    // From a job on a worker: work that runs on it once that job's caller has its answer,
    // before any later job, also when the worker is being stopped.
    static void follow(std::function<void(FtpClient &)> work)
    {
        State *state = State::running;
        const std::lock_guard lock(state->mutex);
        state->followUps.push_back(std::move(work));
    }

    // Hands job to the worker and returns at once.
    void post(std::function<void(FtpClient &)> job)
    {
        {
            const std::lock_guard lock(m_state->mutex);
            if (m_state->done || m_state->end.stop_requested())
                return;
            m_state->jobs.push_back({std::move(job), std::make_shared<bool>(false)});
        }
        m_state->changed.notify_all();
    }

private:
    struct Job {
        std::function<void(FtpClient &)> work;
        std::shared_ptr<bool> done; // under the mutex
    };

    struct State {
        std::mutex mutex;
        std::condition_variable_any changed;
        std::deque<Job> jobs;
        std::deque<std::function<void(FtpClient &)>> followUps;
        bool done = false; // the loop has returned: nothing of the worker is used any more
        std::stop_source end;
        static thread_local State *running; // the worker of this thread

        void finished(Job &job)
        {
            {
                const std::lock_guard lock(mutex);
                *job.done = true;
            }
            changed.notify_all();
        }

        void loop(std::stop_token stop, std::atomic<qint64> *watch)
        {
            running = this;
            auto client = std::make_unique<FtpClient>();
            client->setTransferWatch(watch);
            for (;;) {
                Job job;
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, stop, [this] { return !jobs.empty(); });
                    if (stop.stop_requested())
                        break;
                    job = std::move(jobs.front());
                    jobs.pop_front();
                }
                job.work(*client);
                job.work = nullptr;
                finished(job);
                for (;;) {
                    std::function<void(FtpClient &)> next;
                    {
                        const std::lock_guard lock(mutex);
                        if (followUps.empty())
                            break;
                        next = std::move(followUps.front());
                        followUps.pop_front();
                    }
                    next(*client);
                }
            }
            std::deque<Job> left;
            {
                const std::lock_guard lock(mutex);
                left.swap(jobs);
            }
            for (Job &job : left)
                finished(job); // not run
            client.reset();    // QUIT from the thread that owns the connection, its answer awaited briefly
            {
                const std::lock_guard lock(mutex);
                done = true;
            }
            changed.notify_all();
        }
    };

    std::shared_ptr<State> m_state;
};

thread_local Worker::State *Worker::State::running = nullptr;

bool onScreenThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

QString trustKey(const QString &key)
{
    return QString::fromLatin1(key.trimmed().toLower().toUtf8().toHex());
}

// A stop that comes by itself at a time, unless this goes first.
class StopAt {
public:
    explicit StopAt(std::chrono::steady_clock::time_point when)
        : m_timer([this, when](std::stop_token gone) {
              std::mutex mutex;
              std::condition_variable_any never;
              std::unique_lock lock(mutex);
              never.wait_until(lock, gone, when, [] { return false; });
              if (!gone.stop_requested())
                  m_stop.request_stop();
          })
    {
    }
    std::stop_token token() const { return m_stop.get_token(); }

private:
    std::stop_source m_stop; // before the timer, which uses it
    std::jthread m_timer;
};

// Addresses folder (empty: the login folder), logging in anew when the connection is gone;
// the client's error says why not.
bool reachFolder(FtpClient &c, const platform::FtpOptions &options, const QByteArray &folder)
{
    if (!c.isOpen() && !c.open(options))
        return false;
    return folder.isEmpty() || c.currentDirectory() == folder || c.setCurrentDirectory(folder);
}

// The longest name most servers' file systems take.
constexpr qsizetype kMaxNameBytes = 255;

// The temporary name of one upload of name: ".lqpart-", a random number of its own, "-" and the name.
// Chosen without asking the server: a look cannot be trusted (many servers list no name beginning
// with a dot) and another upload may choose between the look and the store. A copy kept by an
// earlier upload (".lqpart-" and the name, or one made unique) is thus never written over. Of a
// long name only its beginning is added, so that the temporary name is no longer than the longest
// name a server takes; the random number alone makes it the upload's own.
// dotted false: without the leading dot, for a server that refuses names beginning with one.
QByteArray ownTemporaryName(const QByteArray &name, bool dotted = true)
{
    const QByteArray own = QByteArray(dotted ? ".lqpart-" : "lqpart-") +
                           QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0') +
                           '-';
    qsizetype keep = std::min(name.size(), kMaxNameBytes - own.size());
    // Not within a character of UTF-8.
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name.at(keep)) & 0xc0) == 0x80)
        --keep;
    return own + name.left(keep);
}

// Whether name is of the shape the program gives its uploads' temporary files: ".lqpart-", 16
// hexadecimal digits, "-" and (the beginning of) a plain name. Earlier releases that noted no file
// used ".lqpart-" and the name alone: such a file may hold the only copy of a page, and is not
// the program's to delete.
bool isOwnTemporaryName(const QByteArray &name)
{
    constexpr qsizetype digits = 16;
    const QByteArray start = name.startsWith('.') ? ".lqpart-" : "lqpart-";
    if (!platform::isSafeFtpName(name) || name.size() > kMaxNameBytes || !name.startsWith(start) ||
        name.size() < start.size() + digits + 2 || name.at(start.size() + digits) != '-')
        return false;
    for (qsizetype i = start.size(); i < start.size() + digits; ++i) {
        const char ch = name.at(i);
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f')))
            return false;
    }
    return true;
}

// Whether folder is one a server reports as its current folder: absolute, with no "." or ".." step.
bool isPlainFolder(const QByteArray &folder)
{
    if (!folder.startsWith('/') || !platform::isSafeFtpPath(folder))
        return false;
    const QList<QByteArray> steps = folder.split('/');
    return std::none_of(steps.cbegin(), steps.cend(), [](const QByteArray &s) { return s == "." || s == ".."; });
}

} // namespace

// The temporary files a round of uploads left on the server, told once the round and the
// deletions begun for it have ended.
struct UploadLeftovers {
    std::mutex mutex;
    std::condition_variable_any changed;
    int busy = 0;        // uploads running and deletions after a stop not ended
    bool closed = false; // the round has ended
    QStringList named;   // what could not be deleted
    // An upload whose rename the server did not answer is told by its caller's lines for either
    // outcome, once the server was asked whether it carried the rename out.
    QStringList ifRenamed;
    QStringList ifNot;
    bool renamed = false;

    void begin()
    {
        const std::lock_guard lock(mutex);
        ++busy;
    }
    void end(const QStringList &left = {}, bool wasRenamed = false)
    {
        {
            const std::lock_guard lock(mutex);
            --busy;
            named << left;
            renamed = renamed || wasRenamed;
        }
        changed.notify_all();
    }
    void close()
    {
        {
            const std::lock_guard lock(mutex);
            closed = true;
        }
        changed.notify_all();
    }
    // Until the round is over, or the program's end stops the wait; what is running then
    // still ends first (a deletion keeps within the end's deadline).
    void waitOver(std::stop_token stop)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, stop, [this] { return closed && busy == 0; });
        changed.wait(lock, [this] { return busy == 0; });
    }
};

namespace {

QByteArray inFolder(const QByteArray &folder, const QByteArray &name)
{
    return (folder.isEmpty() || folder.endsWith('/') ? folder : folder + '/') + name;
}

QString leftoverText(const QByteArray &folder, const QByteArray &name, const QString &why)
{
    return QStringLiteral("%1 is left on the server: the unfinished upload could not be deleted (%2)")
        .arg(platform::ftpDisplayName(inFolder(folder, name)),
             why.isEmpty() ? QStringLiteral("no answer from the server") : why);
}

// The size a server gives a file that arrived whole from localPath: its bytes; sent as text,
// its lines end in LF or in CR LF there.
bool hasSentSize(qint64 size, const QString &localPath, bool ascii)
{
    if (!ascii)
        return size == QFileInfo(localPath).size();
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray text = file.readAll();
    text.replace("\r\n", "\n");
    return size == text.size() || size == text.size() + text.count('\n');
}

// No answer is no refusal: the server may have carried the command out.
bool unanswered(FtpFailure failure)
{
    return failure == FtpFailure::Stopped || failure == FtpFailure::Timeout || failure == FtpFailure::Network;
}

// The record of one of an upload's names once the upload has ended: cleared, or kept for the next
// connection where the file may be left there.
void settleRecord(const RecordedCopy &copy, bool left)
{
    QString why;
    if (left || !uploadrecord::remove(copy, &why))
        uploadrecord::release(copy); // a record not cleared only makes the next connection look
}

// One upload's attempt at a file: under which names of its own its copy may be on the server, and
// what became of the old file of its name. Settled once, by settle(): at once, or after a stop
// over a connection of its own.
struct Attempt {
    enum class Copy { Sent, Placed, MaybePlaced };
    QString site;
    QByteArray folder;
    QByteArray name;
    QString localPath;
    bool ascii = false;
    bool dotted = true;                     // its names begin with a dot
    RecordedCopy copy = {};                 // the name the copy is under, noted before it is used
    QList<RecordedCopy> others = {};        // names of its own that may hold the copy or an empty test file
    std::optional<RecordedCopy> aside = {}; // the old file moved aside under a name of its own, noted first
    bool asideUnanswered = false;           // that move got no answer: the old file is under either name
    Copy state = Copy::Sent;
    bool storeUnanswered = false; // the store may still be carried out, after any look
    QString nameRefusal = {};     // the server's refusal of the copy onto the name, once it was free
};

// What settle() found and did.
struct Settled {
    bool placed = false;  // the copy has the name
    bool oldBack = false; // the old file moved aside has its name again
    bool stopped = false;
    QStringList lines; // what the server is left holding of the upload, told to the user
};

// A name of the upload's own deleted from the server.
struct NameCleared {
    enum class What { Deleted, Absent, Left, LeftUnknown, Unknown };
    What what = What::Deleted;
    QString why;
    QString lookFailure = {};
    bool stopped = false;
};

// Deletes name from folder; a refused deletion may mean the file is not there, so the server is
// asked what it holds.
NameCleared clearName(FtpClient &c, const platform::FtpOptions &options, const QByteArray &folder,
                      const QByteArray &name, const std::function<QString()> &reason)
{
    using What = NameCleared::What;
    if (!reachFolder(c, options, folder))
        return {What::Unknown, reason(), {}, c.failure() == FtpFailure::Stopped};
    if (c.deleteFile(name))
        return {};
    if (c.failure() != FtpFailure::Refused)
        return {What::Unknown, reason(), {}, c.failure() == FtpFailure::Stopped};
    const QString refusal = c.errorText();
    const std::optional<qint64> size = c.fileSize(name);
    if (size && *size >= 0)
        return {What::Left, refusal};
    if (size)
        return {What::Absent, {}};
    return {What::LeftUnknown, refusal, c.errorText(), c.failure() == FtpFailure::Stopped};
}

QString clearedText(const NameCleared &n, const QByteArray &folder, const QByteArray &temp)
{
    using What = NameCleared::What;
    if (n.what == What::Left || n.what == What::Unknown)
        return leftoverText(folder, temp, n.why);
    if (n.what == What::LeftUnknown) {
        return QStringLiteral("It is not known whether %1 is left on the server: the unfinished upload's "
                              "deletion was refused (%2), and what the server holds could not be told (%3)")
            .arg(platform::ftpDisplayName(inFolder(folder, temp)), n.why,
                 n.lookFailure.isEmpty() ? QStringLiteral("no answer from the server") : n.lookFailure);
    }
    return {};
}

bool leftThere(const NameCleared &n)
{
    return n.what == NameCleared::What::Left || n.what == NameCleared::What::LeftUnknown ||
           n.what == NameCleared::What::Unknown;
}

QString orNoAnswer(const QString &why)
{
    return why.isEmpty() ? QStringLiteral("no answer from the server") : why;
}

// What became of an old file moved aside: deleted (the new file has its name) or not there, put
// back, or left there, told.
enum class AsideSettled { Cleared, PutBack, Left };

// The old file moved aside for an upload, put back under its name, or deleted once the new file
// has it; lines says what is left.
AsideSettled settleAside(FtpClient &c, const platform::FtpOptions &options, const QByteArray &folder,
                         const RecordedCopy &aside, bool placed, bool answered, const std::function<QString()> &reason,
                         QStringList *lines)
{
    const QString oldName = platform::ftpDisplayName(inFolder(folder, aside.replaces));
    const QString asideName = platform::ftpDisplayName(inFolder(folder, aside.temp));
    if (!reachFolder(c, options, folder)) {
        *lines << QStringLiteral("It is not known whether the old %1 is on the server under its name or as %2 (%3): "
                                 "the next login puts it back where the new one did not take its name")
                      .arg(oldName, asideName, orNoAnswer(reason()));
        return AsideSettled::Left;
    }
    if (placed) {
        if (c.deleteFile(aside.temp))
            return AsideSettled::Cleared;
        const bool refused = c.failure() == FtpFailure::Refused;
        const QString why = reason();
        if (refused && c.fileSize(aside.temp) == -1)
            return AsideSettled::Cleared;
        *lines << QStringLiteral("%1, the old %2, is left on the server: it could not be deleted (%3)")
                      .arg(asideName, oldName, orNoAnswer(why));
        return AsideSettled::Left;
    }
    if (c.rename(aside.temp, aside.replaces))
        return AsideSettled::PutBack;
    const bool refused = c.failure() == FtpFailure::Refused;
    const QString refusal = c.errorText();
    // Not there to rename: never moved, or gone; nothing of it to put back.
    if (refused && !c.renameTargetRefused() && (!answered || c.fileSize(aside.temp) == -1))
        return AsideSettled::Cleared;
    if (refused) {
        *lines << QStringLiteral("The old %1 is on the server as %2: the server would not give it its name back (%3)")
                      .arg(oldName, asideName, refusal);
        return AsideSettled::Left;
    }
    *lines << QStringLiteral("It is not known whether the old %1 is back on the server: the server did not answer "
                             "its rename from %2 (%3); the next login puts it back where it is not")
                  .arg(oldName, asideName, orNoAnswer(reason()));
    return AsideSettled::Left;
}

// Settles an upload's attempt: where the copy's rename onto the name got no answer, the server is
// asked whether it carried it out; the copy's names of its own are deleted unless it took the name;
// an old file moved aside is deleted where the new one took its name, else put back. Whatever
// cannot be cleared stays noted for the next login, and is told. bound: a stop on it is told as
// work that did not end in time.
Settled settle(FtpClient &c, const platform::FtpOptions &options, const Attempt &a, std::stop_token bound = {})
{
    using What = NameCleared::What;
    const auto reason = [&]() -> QString {
        return c.failure() == FtpFailure::Stopped && bound.stop_requested() ? QStringLiteral("it did not end in time")
                                                                            : c.errorText();
    };
    Settled s;
    bool known = true; // whether the copy has the name is known
    if (a.state != Attempt::Copy::Placed) {
        const NameCleared copy = clearName(c, options, a.folder, a.copy.temp, reason);
        s.stopped = copy.stopped;
        if (a.state == Attempt::Copy::MaybePlaced && copy.what != What::Deleted) {
            QString why = copy.why;
            if (copy.what == What::Absent) {
                const std::optional<qint64> size = c.fileSize(a.name);
                if (size && *size >= 0 && hasSentSize(*size, a.localPath, a.ascii))
                    s.placed = true;
                else
                    why = !size       ? reason()
                          : *size < 0 ? QStringLiteral("neither file is there")
                                      : QStringLiteral("the file there is not of the size sent");
            } else if (copy.what == What::LeftUnknown) {
                why = copy.lookFailure;
            }
            known = s.placed || copy.what == What::Left;
            if (!known) {
                s.lines << QStringLiteral("It is not known whether %1 arrived: the server did not answer its rename "
                                          "from %2, and what it holds could not be told (%3)")
                               .arg(platform::ftpDisplayName(inFolder(a.folder, a.name)),
                                    platform::ftpDisplayName(inFolder(a.folder, a.copy.temp)), orNoAnswer(why));
            }
        }
        if (!s.placed && known) {
            if (const QString line = clearedText(copy, a.folder, a.copy.temp); !line.isEmpty())
                s.lines << line;
        }
        settleRecord(a.copy, !s.placed && (leftThere(copy) || a.storeUnanswered));
    } else {
        s.placed = true;
        settleRecord(a.copy, false);
    }
    for (const RecordedCopy &other : std::as_const(a.others)) {
        const NameCleared cleared = clearName(c, options, a.folder, other.temp, reason);
        s.stopped = s.stopped || cleared.stopped;
        if (const QString line = clearedText(cleared, a.folder, other.temp); !line.isEmpty())
            s.lines << line;
        settleRecord(other, leftThere(cleared));
    }
    if (a.aside) {
        // Left for the next login, which tells by what the server then holds.
        const AsideSettled aside =
            known ? settleAside(c, options, a.folder, *a.aside, s.placed, !a.asideUnanswered, reason, &s.lines)
                  : AsideSettled::Left;
        const bool done = aside != AsideSettled::Left;
        s.oldBack = aside == AsideSettled::PutBack;
        if (!known) {
            s.lines << QStringLiteral("The old %1 stays on the server as %2: the next login puts it back where the "
                                      "new one did not take its name")
                           .arg(platform::ftpDisplayName(inFolder(a.folder, a.name)),
                                platform::ftpDisplayName(inFolder(a.folder, a.aside->temp)));
        }
        s.stopped = s.stopped || c.failure() == FtpFailure::Stopped;
        settleRecord(*a.aside, !done);
    }
    return s;
}

// A server that took up the rename onto the name and refused it: whether it renames onto files
// at all, found by a rename of the copy onto an empty file of the upload's own. Where it does, the
// refusal is the name's own and the old file stays; the copy is then under that file's name.
enum class OntoFiles { Yes, No, Unknown };

OntoFiles renamesOntoFiles(FtpClient &c, Attempt &a)
{
    RecordedCopy probe{a.site, a.folder, ownTemporaryName(a.name, a.dotted)};
    QString unwritten;
    QTemporaryFile empty;
    if (!empty.open() || !uploadrecord::add(probe, &unwritten))
        return OntoFiles::Unknown;
    if (!c.put(empty.fileName(), probe.temp, false)) {
        if (c.storeSent())
            a.others << probe; // it may have been made
        else
            settleRecord(probe, false);
        return OntoFiles::Unknown;
    }
    if (c.rename(a.copy.temp, probe.temp)) {
        settleRecord(a.copy, false);
        a.copy = probe;
        return OntoFiles::Yes;
    }
    if (c.failure() != FtpFailure::Refused || !c.renameTargetRefused()) {
        a.others << probe; // the copy may be under its name
        return OntoFiles::Unknown;
    }
    if (c.deleteFile(probe.temp))
        settleRecord(probe, false);
    else
        a.others << probe; // settle() tells what is left of it
    return OntoFiles::No;
}

// Puts the copy onto the name. A server that takes up the rename (RNFR) and refuses it onto the
// file there (RNTO), and that renames onto no file at all, has the old file moved aside under a
// name of the upload's own first, noted: the copy's rename onto the free name is the proof that
// the server renames onto it. Whatever fails, settle() puts the old file back. False with why and
// failure set where the copy did not take the name.
bool placeCopy(FtpClient &c, Attempt &a, bool replacing, QString *why, FtpFailure *failure, bool *moveSent)
{
    const auto failed = [&] {
        *why = c.errorText();
        *failure = c.failure();
        if (unanswered(*failure))
            a.state = Attempt::Copy::MaybePlaced;
        return false;
    };
    const QString shown = platform::ftpDisplayName(a.name);
    const auto staysText = [&](const QString &opening) {
        return opening + QStringLiteral(": %1 on the server was not replaced and stays as it was").arg(shown);
    };
    const auto ontoName = [&](const QString &refusal) {
        return staysText(QStringLiteral("The server refuses the rename onto %1 (%2)").arg(shown, refusal));
    };
    if (c.rename(a.copy.temp, a.name)) {
        a.state = Attempt::Copy::Placed;
        return true;
    }
    if (!replacing || c.failure() != FtpFailure::Refused || !c.renameTargetRefused())
        return failed();
    const QString refusal = c.errorText();
    *why = refusal;
    *failure = FtpFailure::Refused;
    switch (renamesOntoFiles(c, a)) {
    case OntoFiles::Yes:
        *why = ontoName(refusal);
        return false;
    case OntoFiles::Unknown:
        if (unanswered(c.failure())) {
            *why = c.errorText();
            *failure = c.failure();
        }
        return false;
    case OntoFiles::No:
        break;
    }
    RecordedCopy aside{a.site, a.folder, ownTemporaryName(a.name, a.dotted), false, a.name};
    QString unwritten;
    if (!uploadrecord::add(aside, &unwritten))
        return false; // the old file is not moved where it could not be found again
    a.aside = aside;
    if (!c.rename(a.name, aside.temp)) {
        if (unanswered(c.failure())) {
            *moveSent = true;
            a.asideUnanswered = true;
            *why = c.errorText();
            *failure = c.failure();
            return false;
        }
        if (c.renameTargetRefused())
            *why = staysText(QStringLiteral("The server refuses renames (%1)").arg(c.errorText()));
        settleRecord(aside, false); // answered: the old file kept its name
        a.aside.reset();
        return false;
    }
    *moveSent = true;
    if (c.rename(a.copy.temp, a.name)) {
        a.state = Attempt::Copy::Placed;
        return true;
    }
    if (unanswered(c.failure()))
        return failed();
    a.nameRefusal = c.errorText();
    *why = ontoName(a.nameRefusal); // so it stays once settle() has put it back
    return false;
}

// At a login: the temporary files the program's uploads to this site recorded and did not clear
// (the program was killed, or the file could not be deleted then) are its own and are deleted; one
// that holds the new file of a name whose old file an earlier release deleted for it stays; an old
// file moved aside is put back where its name is free, and deleted where a new file has it. What is
// left is named.
QStringList clearLeftovers(FtpClient &c, const platform::FtpOptions &options, const QString &site)
{
    QStringList named;
    QString unreadable;
    const QList<RecordedCopy> copies = uploadrecord::of(site, &unreadable);
    if (!unreadable.isEmpty()) {
        named << QStringLiteral("The record of the uploads' temporary files on the servers is not used: %1. What "
                                "earlier uploads left on this site is neither cleared nor named, and no upload is "
                                "made until it can be read")
                     .arg(unreadable);
    }
    if (copies.isEmpty())
        return named;
    const QByteArray home = c.currentDirectory();
    QString why;
    for (const RecordedCopy &copy : copies) {
        QString unwritten;
        // A line the program did not write as it stands (edited, or another's): what it names is
        // not the program's own, and is left alone.
        if (!isOwnTemporaryName(copy.temp) || (!copy.folder.isEmpty() && !isPlainFolder(copy.folder))) {
            uploadrecord::remove(copy, &unwritten);
            continue;
        }
        const QString path = platform::ftpDisplayName(inFolder(copy.folder, copy.temp));
        if (!copy.replaces.isEmpty()) {
            if (!platform::isSafeFtpName(copy.replaces) || !copy.folder.startsWith('/')) {
                uploadrecord::remove(copy, &unwritten);
                continue;
            }
            // The name taken: the new file has it, and the old one goes; free: the old one comes back.
            const std::optional<qint64> taken =
                why.isEmpty() && reachFolder(c, options, copy.folder) ? c.fileSize(copy.replaces) : std::nullopt;
            if (!taken) {
                if (why.isEmpty() && unanswered(c.failure()))
                    why = c.errorText();
                named << QStringLiteral("It is not known whether the old %1 is on the server under its name or as "
                                        "%2 (%3): it is looked for again at the next login")
                             .arg(platform::ftpDisplayName(inFolder(copy.folder, copy.replaces)), path,
                                  orNoAnswer(why.isEmpty() ? c.errorText() : why));
                continue;
            }
            const AsideSettled settled = settleAside(
                c, options, copy.folder, copy, *taken >= 0, false, [&c] { return c.errorText(); }, &named);
            if (settled == AsideSettled::PutBack) {
                named << QStringLiteral("The old %1 is back on the server: an upload that ended unfinished had "
                                        "moved it aside")
                             .arg(platform::ftpDisplayName(inFolder(copy.folder, copy.replaces)));
            }
            if (settled != AsideSettled::Left)
                uploadrecord::remove(copy, &unwritten);
            continue;
        }
        if (!why.isEmpty()) {
            // The server cannot be reached: the rest wait for the next connection.
            named << leftoverText(copy.folder, copy.temp, why);
            continue;
        }
        QString refusal;
        if (!copy.folder.startsWith('/')) {
            refusal = QStringLiteral("the server did not tell the folder it is in");
        } else if (!copy.kept) {
            if (c.deleteFileIn(copy.folder, copy.temp)) {
                uploadrecord::remove(copy, &unwritten);
                continue;
            }
            if (c.failure() == FtpFailure::Stopped || c.failure() == FtpFailure::Network ||
                c.failure() == FtpFailure::Timeout) {
                why = c.errorText();
                named << leftoverText(copy.folder, copy.temp, why);
                continue;
            }
            // A refusal may mean the file is gone (renamed into place, or deleted): the server is asked.
            refusal = c.errorText();
        }
        std::optional<qint64> size;
        if (copy.folder.startsWith('/') && reachFolder(c, options, copy.folder))
            size = c.fileSize(copy.temp);
        if (size && *size < 0) {
            uploadrecord::remove(copy, &unwritten);
            continue;
        }
        if (copy.kept) {
            named << QStringLiteral("%1 may hold a new file on the server: the file it was to replace was deleted "
                                    "for it, and the upload ended before its rename")
                         .arg(path);
            uploadrecord::remove(copy, &unwritten); // told; never deleted
        } else if (size) {
            named << leftoverText(copy.folder, copy.temp, refusal);
        } else {
            named << QStringLiteral("It is not known whether %1 is left on the server: the temporary file of an "
                                    "upload that ended unfinished could not be deleted (%2)")
                         .arg(path, refusal.isEmpty() ? QStringLiteral("no answer from the server") : refusal);
            if (!copy.folder.startsWith('/'))
                uploadrecord::remove(copy, &unwritten); // it cannot be addressed: told once
        }
    }
    if (!home.isEmpty() && c.isOpen() && c.currentDirectory() != home)
        c.setCurrentDirectory(home);
    return named;
}

} // namespace

QString certificateQuestionText(const QString &host, const QString &reason, const QString &fingerprint)
{
    return QStringLiteral("The certificate of %1 cannot be verified (%2). SHA-256 fingerprint: %3. Trust this "
                          "certificate for this profile?")
        .arg(host, reason, fingerprint);
}

struct FtpSession::Impl {
    // Set and read on the screen thread only; lines from work off it are posted there.
    std::shared_ptr<StatusFn> status = std::make_shared<StatusFn>();
    std::optional<CertificateQuestion> question;
    QString host;
    QString user;
    QString password;
    QString profile;
    QString proxy;
    platform::FtpOptions options; // of the last login
    std::shared_ptr<UploadLeftovers> round;
    bool connected = false;
    QString error;
    FtpFailure failure = FtpFailure::None;
    QByteArray cwd;
    QByteArray folder; // what the commands address; empty: the login folder
    QString modeRefusal;
    bool uploadToldLater = false;
    bool uploadMovedReplaced = false;
    int logins = 0;
    std::atomic<qint64> bytes{0};
    // Stops the call running and every later one; clearStop() puts a new one in place.
    std::stop_source stop;
    std::mutex workerMutex;
    std::shared_ptr<Worker> worker; // last: it goes first, while what its jobs use is still here

    std::shared_ptr<Worker> w()
    {
        const std::lock_guard lock(workerMutex);
        if (worker && worker->ended()) {
            // The program's end stopped it, and its connection with it: a later call logs in anew.
            worker.reset();
            connected = false;
            cwd.clear();
        }
        if (!worker)
            worker = std::make_shared<Worker>(&bytes);
        return worker;
    }

    // Runs one client call and keeps what the caller may ask afterwards.
    bool call(const std::function<bool(FtpClient &)> &op)
    {
        bool ok = false;
        // The call keeps the stop it started under, whatever clearStop() does meanwhile.
        const std::stop_source source = stop;
        const std::shared_ptr<Worker> worker = w();
        // Its own stop: the session's, or the worker's when the program's end stops it.
        std::stop_source callStop;
        const std::stop_callback bySession(source.get_token(), [&callStop] { callStop.request_stop(); });
        const std::stop_callback byEnd(worker->endToken(), [&callStop] { callStop.request_stop(); });
        const bool ran = worker->run([&](FtpClient &c) {
            c.setStopToken(callStop.get_token());
            ok = op(c);
            error = ok ? QString() : c.errorText();
            failure = ok ? FtpFailure::None : c.failure();
            cwd = c.currentDirectory();
            logins = c.logins();
            if (!c.isOpen())
                connected = false;
        });
        if (!ran) {
            error = QStringLiteral("Stopped by the user");
            failure = FtpFailure::Stopped;
            connected = false;
        }
        return ok;
    }

    // One client call made in the session's folder: the server is taken back there
    // first when it is elsewhere (a new login starts in the login folder).
    bool callInFolder(const std::function<bool(FtpClient &)> &op)
    {
        const QByteArray here = folder;
        return call([&](FtpClient &c) {
            if (!here.isEmpty() && c.currentDirectory() != here && !c.setCurrentDirectory(here))
                return false;
            return op(c);
        });
    }
};

FtpSession::FtpSession() : d(std::make_unique<Impl>()) {}

FtpSession::~FtpSession() = default;

FtpSession &FtpSession::instance()
{
    static FtpSession session;
    return session;
}

void FtpSession::setStatusCallback(StatusFn fn)
{
    *d->status = std::move(fn);
}

void FtpSession::status(const QString &line) const
{
    if (onScreenThread()) {
        if (*d->status)
            (*d->status)(line);
        return;
    }
    // Read there: the window that set it may have gone meanwhile.
    core::land_on_screen([status = d->status, line] {
        if (*status)
            (*status)(line);
    });
}

void FtpSession::setCredentials(const QString &host, const QString &user, const QString &password,
                                const QString &profile)
{
    d->host = host;
    d->user = user;
    d->password = password;
    d->profile = profile;
    d->folder.clear(); // another server, or the same one anew: its login folder
}

bool FtpSession::useProfile(const QString &name)
{
    const std::optional<Profile> p = load_profile(name);
    if (!p) {
        status(QStringLiteral("No profile named %1").arg(name));
        return false;
    }
    if (p->passwordUnreadable) {
        status(unreadablePasswordText);
        return false;
    }
    setCredentials(p->host, p->user, p->password, p->name);
    return true;
}

QString FtpSession::ftp_host() const
{
    return d->host;
}

QString FtpSession::ftp_user() const
{
    return d->user;
}

QString FtpSession::ftp_proxy() const
{
    return d->proxy;
}

bool FtpSession::ftp_connected() const
{
    return d->connected;
}

QString FtpSession::trustedFingerprint(const QString &key)
{
    return platform::Settings::get(QStringLiteral("ftp_certificates"), trustKey(key));
}

void FtpSession::setTrustedFingerprint(const QString &key, const QString &fingerprint)
{
    platform::Settings::save(QStringLiteral("ftp_certificates"), trustKey(key), fingerprint);
}

bool FtpSession::ftp_connect()
{
    d->proxy = use_proxy_setting() ? core::setting(QStringLiteral("proxy")) : QString();
    platform::FtpOptions o;
    o.host = d->host;
    o.user = d->user;
    o.password = d->password;
    o.proxy = d->proxy;
    o.timeoutSeconds = effective_timeout();
    o.caFile = core::setting(QStringLiteral("ftp_cafile"));
    const QString key = d->profile.trimmed().isEmpty() ? d->host : d->profile;
    o.trustedFingerprint = trustedFingerprint(key);
    d->options = o;
    d->question.reset();
    QString fingerprint;
    QString reason;
    QStringList left;
    const QString site = uploadrecord::siteKey(o.host, o.user);
    const bool ok = d->call([&](FtpClient &c) {
        const bool opened = c.open(o);
        fingerprint = c.certificateFingerprint();
        reason = c.certificateReason();
        if (opened)
            left = clearLeftovers(c, o, site);
        return opened;
    });
    for (const QString &line : std::as_const(left))
        status(line);
    if (!ok && d->failure == FtpFailure::Certificate && !fingerprint.isEmpty()) {
        QString host;
        platform::parseFtpHost(d->host, &host, nullptr);
        d->question = CertificateQuestion{host, reason, fingerprint, certificateQuestionText(host, reason, fingerprint),
                                          key}; // put to the user by the screen that called, once the call is back
    }
    d->connected = ok;
    return ok;
}

bool FtpSession::ensure_ftp_connected()
{
    for (int attempt = 0; attempt < 2 && !d->connected; ++attempt)
        d->connected = ftp_connect();
    return d->connected;
}

std::optional<CertificateQuestion> FtpSession::certificateQuestion() const
{
    return d->question;
}

void FtpSession::trustCertificate(const CertificateQuestion &question)
{
    setTrustedFingerprint(question.key, question.fingerprint);
    d->question.reset();
}

void FtpSession::disconnect()
{
    {
        const std::lock_guard lock(d->workerMutex);
        if (d->worker && !d->worker->ended())
            d->worker->post([](FtpClient &c) { c.close(); }); // its QUIT is not waited for
    }
    d->connected = false;
    d->cwd.clear();
    d->folder.clear();
}

QString FtpSession::lastError() const
{
    return d->error;
}

platform::FtpFailure FtpSession::lastFailure() const
{
    return d->failure;
}

int FtpSession::logins() const
{
    return d->logins;
}

bool FtpSession::changeDir(const QByteArray &path)
{
    const auto change = [&](FtpClient &c) { return c.setCurrentDirectory(path); };
    // An absolute path needs no way there (and the old folder may be gone).
    if (!(path.startsWith('/') ? d->call(change) : d->callInFolder(change)))
        return false;
    d->folder = d->cwd;
    return true;
}

QByteArray FtpSession::currentDir() const
{
    return d->cwd;
}

std::optional<platform::FtpListing> FtpSession::list()
{
    platform::FtpListing l;
    if (!d->callInFolder([&](FtpClient &c) { return c.list(&l); }))
        return std::nullopt;
    return l;
}

bool FtpSession::goToFolder(const QString &path)
{
    const QByteArray p = path.toUtf8();
    if (p.startsWith('/') && !changeDir("/"))
        return false;
    for (const QByteArray &part : p.split('/')) {
        if (part.isEmpty())
            continue;
        if (changeDir(part))
            continue;
        if (d->failure == FtpFailure::Input || !platform::isSafeFtpName(part)) {
            d->error = QStringLiteral("The folder name cannot be sent to the server");
            d->failure = FtpFailure::Input;
            return false;
        }
        status(QStringLiteral("Making directory ") + platform::ftpDisplayName(part));
        if (!makeDir(part) || !changeDir(part))
            return false;
    }
    return true;
}

bool FtpSession::makeDir(const QByteArray &name)
{
    return d->callInFolder([&](FtpClient &c) { return c.makeDirectory(name); });
}

bool FtpSession::removeDir(const QByteArray &name)
{
    return d->callInFolder([&](FtpClient &c) { return c.removeDirectory(name); });
}

bool FtpSession::rename(const QByteArray &from, const QByteArray &to)
{
    return d->callInFolder([&](FtpClient &c) { return c.rename(from, to); });
}

bool FtpSession::deleteFile(const QByteArray &name)
{
    return d->callInFolder([&](FtpClient &c) { return c.deleteFile(name); });
}

bool FtpSession::put(const QString &localPath, const QByteArray &remoteName, TransferType type, const QByteArray &mode)
{
    d->modeRefusal.clear();
    return d->callInFolder([&](FtpClient &c) {
        const bool ok = c.put(localPath, remoteName, type == TransferType::Ascii, mode);
        d->modeRefusal = c.modeRefusal();
        return ok;
    });
}

bool FtpSession::upload(const QString &localPath, const QByteArray &name, TransferType type, const QByteArray &mode,
                        bool replacing)
{
    d->modeRefusal.clear();
    d->uploadToldLater = false;
    d->uploadMovedReplaced = false;
    const std::shared_ptr<UploadLeftovers> round = d->round ? d->round : std::make_shared<UploadLeftovers>();
    round->begin();
    const platform::FtpOptions options = d->options;
    Attempt a{uploadrecord::siteKey(options.host, options.user), {}, name, localPath, type == TransferType::Ascii};
    bool arrived = false;
    bool followed = false;
    bool moveSent = false;
    QStringList left;
    QString why;
    FtpFailure failure = FtpFailure::None;
    d->callInFolder([&](FtpClient &c) {
        a.folder = c.currentDirectory();
        const auto noted = [&](bool dotted) {
            a.dotted = dotted;
            a.copy = {a.site, a.folder, ownTemporaryName(name, dotted)};
            // Noted before it is stored: killed from here on, the program still knows the file as its own.
            QString unwritten;
            if (uploadrecord::add(a.copy, &unwritten))
                return true;
            why = QStringLiteral("The upload's temporary name could not be noted in the program folder (%1): "
                                 "nothing was sent")
                      .arg(unwritten);
            failure = FtpFailure::Local;
            return false;
        };
        if (!noted(true))
            return false;
        bool stored = c.put(localPath, a.copy.temp, a.ascii, mode);
        // A server that refuses names beginning with a dot (pure-ftpd's -x) refuses the store outright:
        // it is made again under a name without one.
        if (!stored && !c.storeSent() && c.failure() == FtpFailure::Refused &&
            (c.errorText().startsWith(QLatin1String("550")) || c.errorText().startsWith(QLatin1String("553")))) {
            settleRecord(a.copy, false);
            if (!noted(false))
                return false;
            stored = c.put(localPath, a.copy.temp, a.ascii, mode);
        }
        d->modeRefusal = c.modeRefusal();
        // A store that got no reply at all may make the file later still, after any look or
        // deletion: its note then stays for the next login.
        a.storeUnanswered = c.storeUnanswered();
        if (!stored) {
            why = c.errorText();
            failure = c.failure();
            if (!c.storeSent()) {
                settleRecord(a.copy, false); // refused outright: nothing was made
                return false;
            }
        } else if (placeCopy(c, a, replacing, &why, &failure, &moveSent) && !a.aside) {
            settleRecord(a.copy, false);
            arrived = true;
            return true;
        }
        // A call the user or the program's end stopped holds nobody up: the attempt is settled
        // (again, where a stop broke its settling off) once the caller has its answer, on a
        // connection of its own, bound.
        if (failure != FtpFailure::Stopped) {
            const Settled s = settle(c, options, a);
            if (!s.stopped) {
                left << s.lines;
                arrived = s.placed;
                if (!arrived && !a.nameRefusal.isEmpty() && !s.oldBack) {
                    why = QStringLiteral("The server refuses the rename onto %1 (%2)")
                              .arg(platform::ftpDisplayName(name), a.nameRefusal);
                }
                return arrived;
            }
        }
        followed = true;
        Worker::follow([round, options, a](FtpClient &c) {
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kLeftoverSeconds);
            if (platform::programEndAsked()) {
                // Its connection's goodbye comes after it, within the end's deadline too.
                const auto endBy = platform::askProgramEnd() - std::chrono::seconds(platform::kQuitWaitSeconds) -
                                   std::chrono::milliseconds(250);
                until = std::min(until, endBy);
            }
            const StopAt bound(until);
            c.setStopToken(bound.token());
            const Settled s = settle(c, options, a, bound.token());
            round->end(s.lines, s.placed);
        });
        return false;
    });
    if (!followed)
        round->end(left);
    d->uploadToldLater = followed && a.state == Attempt::Copy::MaybePlaced;
    d->uploadMovedReplaced = moveSent;
    if (arrived) {
        d->error.clear();
        d->failure = FtpFailure::None;
    } else if (failure != FtpFailure::None) {
        // The upload's own failure, not that of its clearing.
        d->error = why;
        d->failure = failure;
    }
    return arrived;
}

bool FtpSession::uploadToldLater() const
{
    return d->uploadToldLater;
}

bool FtpSession::uploadMovedReplaced() const
{
    return d->uploadMovedReplaced;
}

FtpSession::UploadRound::UploadRound(FtpSession &session)
    : m_session(session), m_left(std::make_shared<UploadLeftovers>())
{
    session.d->round = m_left;
    const std::shared_ptr<StatusFn> status = session.d->status;
    core::run_aside(
        core::JobStage::Transfers, [left = m_left](std::stop_token stop) { left->waitOver(stop); }, nullptr, {},
        [left = m_left, status] {
            QStringList told;
            QStringList named;
            {
                const std::lock_guard lock(left->mutex);
                told = left->renamed ? left->ifRenamed : left->ifNot;
                named.swap(left->named);
            }
            // The window is not taken up again once the program's end is asked.
            if (*status && !platform::programEndAsked()) {
                for (const QString &line : told + named)
                    (*status)(line);
            }
            for (const QString &line : std::as_const(named)) {
                core::ErrorVars &v = core::error_vars();
                v.err_number = platform::errnum::File;
                v.err_description = line;
                v.err_source_file = QStringLiteral("newtran");
                v.err_procedure = QStringLiteral("upload_b_Click");
                core::log_critical_error();
            }
        });
}

void FtpSession::UploadRound::tellOnceAsked(const QStringList &ifRenamed, const QStringList &ifNot)
{
    const std::lock_guard lock(m_left->mutex);
    m_left->ifRenamed = ifRenamed;
    m_left->ifNot = ifNot;
}

FtpSession::UploadRound::~UploadRound()
{
    if (m_session.d->round == m_left)
        m_session.d->round.reset();
    m_left->close();
}

QString FtpSession::modeRefusal() const
{
    return d->modeRefusal;
}

bool FtpSession::get(const QByteArray &remoteName, const QString &localPath)
{
    return d->callInFolder([&](FtpClient &c) { return c.get(remoteName, localPath); });
}

void FtpSession::stopTransfer()
{
    d->stop.request_stop();
}

void FtpSession::clearStop()
{
    if (d->stop.stop_requested())
        d->stop = std::stop_source();
}

bool FtpSession::stopRequested() const
{
    return d->stop.stop_requested();
}

qint64 FtpSession::transferredBytes() const
{
    return d->bytes.load();
}

} // namespace ftp
