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
QByteArray ownTemporaryName(const QByteArray &name)
{
    const QByteArray own =
        ".lqpart-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0') + '-';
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
    const QByteArray start = ".lqpart-";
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

// Deletes an upload's temporary file from folder; the client's error says why not.
bool removeTemporary(FtpClient &c, const platform::FtpOptions &options, const QByteArray &folder,
                     const QByteArray &name)
{
    return reachFolder(c, options, folder) && c.deleteFile(name);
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

// The temporary file that holds the new file after the one it replaces was deleted for its rename.
QString keptText(const QByteArray &folder, const QByteArray &temp, const QByteArray &name, const QString &why)
{
    return QStringLiteral("%1 holds the new %2 on the server: the old %2 was deleted for it, and the rename "
                          "failed (%3)")
        .arg(platform::ftpDisplayName(inFolder(folder, temp)), platform::ftpDisplayName(name), why);
}

// After the old file was deleted and the rename of the temporary file onto its name was refused
// before the server took it up: what the server is seen to hold of the new file.
QString keptOrGoneText(FtpClient &c, const QByteArray &folder, const QByteArray &temp, const QByteArray &name,
                       const QString &why)
{
    const std::optional<qint64> there = c.fileSize(temp);
    if (there && *there >= 0)
        return keptText(folder, temp, name, why);
    if (there) {
        return QStringLiteral("The old %1 was deleted for the new one, and %2, which held it, is no longer on the "
                              "server: the rename failed (%3)")
            .arg(platform::ftpDisplayName(name), platform::ftpDisplayName(inFolder(folder, temp)), why);
    }
    return QStringLiteral("The old %1 was deleted for the new one, and it is not known whether %2 still holds it: "
                          "the rename failed (%3), and what the server holds could not be told (%4)")
        .arg(platform::ftpDisplayName(name), platform::ftpDisplayName(inFolder(folder, temp)), why,
             c.errorText().isEmpty() ? QStringLiteral("no answer from the server") : c.errorText());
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

// What an upload did to the file of the name it replaces.
enum class OldFile {
    Untouched,
    Deleted,      // for the rename that follows
    MaybeDeleted, // its deletion got no answer
};

// What became of an upload's temporary file once the upload ended without the rename's answer.
struct Cleared {
    // Kept: the file it replaces was deleted, and the rename was found not carried out.
    // OldUnknown: the file it replaces may be deleted, and the server could not be asked.
    // OldMayGo: the file it replaces was seen, but its deletion may still be carried out.
    // LeftUnknown: its deletion was refused, and whether it is there could not be told.
    enum class What { Deleted, Renamed, Left, LeftUnknown, Kept, Unknown, OldUnknown, OldMayGo };
    What what = What::Deleted;
    QString why;              // Left, LeftUnknown, Unknown, OldUnknown: why it could not be deleted or told; Kept:
                              // why the rename failed
    bool stopped = false;     // broken off by a stop
    QString lookFailure = {}; // LeftUnknown: why the server could not tell what it holds

    // The line naming what the server may hold; empty when it holds nothing of the upload's.
    QString text(const QByteArray &folder, const QByteArray &temp, const QByteArray &name) const
    {
        if (what == What::Left)
            return leftoverText(folder, temp, why);
        if (what == What::LeftUnknown) {
            return QStringLiteral("It is not known whether %1 is left on the server: the unfinished upload's "
                                  "deletion was refused (%2), and what the server holds could not be told (%3)")
                .arg(platform::ftpDisplayName(inFolder(folder, temp)), why,
                     lookFailure.isEmpty() ? QStringLiteral("no answer from the server") : lookFailure);
        }
        if (what == What::Kept)
            return keptText(folder, temp, name, why);
        if (what == What::OldMayGo) {
            return QStringLiteral("It is not known whether the old %1 is still on the server: the server did not "
                                  "answer its deletion, and may still carry it out; %2, with the new %1, is not "
                                  "deleted")
                .arg(platform::ftpDisplayName(inFolder(folder, name)),
                     platform::ftpDisplayName(inFolder(folder, temp)));
        }
        if (what == What::OldUnknown) {
            return QStringLiteral("It is not known whether the old %1 is still on the server: the server did not "
                                  "answer its deletion, and what it holds could not be told (%3); %2, with the new "
                                  "%1, is not deleted")
                .arg(platform::ftpDisplayName(inFolder(folder, name)), platform::ftpDisplayName(inFolder(folder, temp)),
                     why.isEmpty() ? QStringLiteral("no answer from the server") : why);
        }
        if (what != What::Unknown)
            return {};
        return QStringLiteral("It is not known whether %1 arrived: the server did not answer its rename from %2, "
                              "and what it holds could not be told (%3)")
            .arg(platform::ftpDisplayName(inFolder(folder, name)), platform::ftpDisplayName(inFolder(folder, temp)),
                 why.isEmpty() ? QStringLiteral("no answer from the server") : why);
    }
};

// Deletes an upload's temporary file. renameSent: the server got the rename and its answer did
// not come, so it may have carried it out; a temporary file that cannot be deleted is then looked
// for: gone, with the file of the sent size under its own name, the upload arrived. old Deleted
// (with renameSent): the file of that name was deleted for the rename, so the temporary file may
// be all the server has of it: it is only looked for, and where it is still there it stays, named
// with renameFailure. old MaybeDeleted: the server may carry the deletion out after any look, so
// the temporary file is never deleted: it is looked for only to tell what the server holds.
Cleared clearTemporary(FtpClient &c, const platform::FtpOptions &options, const QByteArray &folder,
                       const QByteArray &temp, const QByteArray &name, const QString &localPath, bool ascii,
                       bool renameSent, OldFile old, const QString &renameFailure)
{
    using What = Cleared::What;
    if (old == OldFile::MaybeDeleted) {
        if (!reachFolder(c, options, folder))
            return {What::OldUnknown, c.errorText(), c.failure() == FtpFailure::Stopped};
        // The server may still carry the deletion out after any look: the old file seen there
        // may go the next moment, so the temporary file stays whatever the look finds.
        const std::optional<qint64> oldSize = c.fileSize(name);
        if (oldSize && *oldSize >= 0)
            return {What::OldMayGo, {}};
        const std::optional<qint64> tempSize = oldSize ? c.fileSize(temp) : std::nullopt;
        if (tempSize && *tempSize >= 0)
            return {What::Kept, renameFailure};
        if (!tempSize)
            return {What::OldUnknown, c.errorText(), c.failure() == FtpFailure::Stopped};
        return {What::OldUnknown, QStringLiteral("neither file is there")};
    }
    QString refusal;
    if (old != OldFile::Deleted) {
        if (removeTemporary(c, options, folder, temp))
            return {};
        const What notDeleted = renameSent ? What::Unknown : What::Left;
        if (c.failure() != FtpFailure::Refused)
            return {notDeleted, c.errorText(), c.failure() == FtpFailure::Stopped};
        // A refused deletion may mean the file is not there (another upload took it) as well as
        // that it may not be deleted: the server is asked what it holds.
        refusal = c.errorText();
    } else if (!reachFolder(c, options, folder)) {
        return {What::Unknown, c.errorText(), c.failure() == FtpFailure::Stopped};
    }
    const std::optional<qint64> tempSize = c.fileSize(temp);
    if (tempSize && *tempSize >= 0)
        return old == OldFile::Deleted ? Cleared{What::Kept, renameFailure} : Cleared{What::Left, refusal};
    if (!renameSent && old != OldFile::Deleted) {
        if (!tempSize)
            return {What::LeftUnknown, refusal, c.failure() == FtpFailure::Stopped, c.errorText()};
        return {}; // gone: nothing of the upload is left there
    }
    const std::optional<qint64> size = tempSize ? c.fileSize(name) : std::nullopt;
    if (!size)
        return {What::Unknown, c.errorText(), c.failure() == FtpFailure::Stopped};
    if (*size >= 0 && hasSentSize(*size, localPath, ascii))
        return {What::Renamed, {}};
    return {What::Unknown, *size < 0 ? QStringLiteral("neither file is there")
                                     : QStringLiteral("the file there is not of the size sent")};
}

// Whether an upload's temporary file may still be on the server once the upload has ended, as a
// leftover of its own that the next connection deletes: not where it holds the file the upload
// replaced (that one stays, told).
bool leftOver(Cleared::What what, OldFile old)
{
    using What = Cleared::What;
    return what == What::Left || what == What::LeftUnknown || (what == What::Unknown && old == OldFile::Untouched);
}

// The record of an upload's temporary file once the upload has ended: cleared, or kept for the
// next connection where the file may be left over.
void settleRecord(const RecordedCopy &copy, bool left)
{
    QString why;
    if (left || !uploadrecord::remove(copy, &why))
        uploadrecord::release(copy); // a record not cleared only makes the next connection look
}

// At a login: the temporary files the program's uploads to this site recorded and did not clear
// (the program was killed, or the file could not be deleted then) are its own and are deleted; one
// that holds the new file of a name whose old file was deleted for it stays. What is left is named.
QStringList clearLeftovers(FtpClient &c, const platform::FtpOptions &options, const QString &site)
{
    QStringList named;
    const QList<RecordedCopy> copies = uploadrecord::of(site);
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
    bool uploadDeletedReplaced = false;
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
    d->uploadDeletedReplaced = false;
    QByteArray temp;
    const std::shared_ptr<UploadLeftovers> round = d->round ? d->round : std::make_shared<UploadLeftovers>();
    round->begin();
    const platform::FtpOptions options = d->options;
    const bool ascii = type == TransferType::Ascii;
    bool arrived = false;
    bool followed = false;
    bool renameSent = false;
    bool deletionSent = false;
    QStringList left;
    QString why;
    FtpFailure failure = FtpFailure::None;
    const QString site = uploadrecord::siteKey(options.host, options.user);
    d->callInFolder([&](FtpClient &c) {
        const QByteArray folder = c.currentDirectory();
        temp = ownTemporaryName(name);
        // Noted before it is stored: killed from here on, the program still knows the file as its own.
        RecordedCopy copy{site, folder, temp};
        QString unwritten;
        if (!uploadrecord::add(copy, &unwritten)) {
            why = QStringLiteral("The upload's temporary name could not be noted in the program folder (%1): "
                                 "nothing was sent")
                      .arg(unwritten);
            failure = FtpFailure::Local;
            return false;
        }
        arrived = c.put(localPath, temp, ascii, mode);
        d->modeRefusal = c.modeRefusal();
        // A store sent and not answered may still have made the file; one that got no reply at all
        // may make it later still, after any look or deletion: its note then stays for the next login.
        const bool began = c.storeSent();
        const bool storeUnanswered = c.storeUnanswered();
        const bool stored = arrived;
        bool replacedGone = false;
        bool deleteSent = false;
        bool proven = false;
        QString refusal;                    // of the rename onto the old file
        QString renamesRefused;             // what the user is told when the server renames nothing at all
        std::optional<RecordedCopy> second; // a second name the copy may be under, unanswered
        if (arrived) {
            arrived = c.rename(temp, name);
            // The server took up the rename and would not put it onto the file there: a server that
            // renames onto no file, or one that renames nothing at all. The copy is renamed once more,
            // to a second name of its own in the same folder that nobody else uses: only where that
            // works is the old file deleted for it. A server refusing to rename at all, or whose
            // temporary file is gone (taken by another upload), keeps its file.
            if (!arrived && replacing && c.failure() == FtpFailure::Refused && c.renameTargetRefused()) {
                refusal = c.errorText();
                const RecordedCopy other{site, folder, ownTemporaryName(name)};
                if (uploadrecord::add(other, &unwritten)) {
                    if (c.rename(temp, other.temp)) {
                        settleRecord(copy, false);
                        copy = other;
                        temp = other.temp;
                        proven = true;
                    } else if (c.failure() == FtpFailure::Refused) {
                        settleRecord(other, false); // answered: the copy kept its first name
                        if (c.renameTargetRefused()) {
                            renamesRefused = QStringLiteral("The server refuses renames (%1): %2 on the server was "
                                                            "not replaced and stays as it was")
                                                 .arg(c.errorText(), platform::ftpDisplayName(name));
                        }
                    } else {
                        second = other;
                    }
                }
            }
            // The temporary file may hold the only copy once the old file is deleted: it is noted as
            // one never to delete first.
            if (proven && uploadrecord::markKept(copy, true, &unwritten)) {
                replacedGone = c.deleteFile(name);
                deleteSent = !replacedGone;
                deletionSent = true;
                if (!replacedGone && c.failure() == FtpFailure::Refused)
                    uploadrecord::markKept(copy, false, &unwritten); // answered: the old file is there
                arrived = replacedGone && c.rename(temp, name);
            }
        }
        if (arrived || !began) {
            settleRecord(copy, !arrived && storeUnanswered);
            return arrived;
        }
        why = c.errorText();
        failure = c.failure();
        if (!renamesRefused.isEmpty()) {
            why = renamesRefused;
        } else if (!refusal.isEmpty() && !proven && failure == FtpFailure::Refused) {
            why = refusal; // the second rename's refusal says less than the first
        } else if (failure == FtpFailure::None) {
            why = refusal; // the copy could not be noted as one to keep: nothing was deleted
            failure = FtpFailure::Refused;
        }
        // No answer is no refusal: the server may have carried the command out.
        const bool unanswered =
            failure == FtpFailure::Stopped || failure == FtpFailure::Timeout || failure == FtpFailure::Network;
        const OldFile old = replacedGone               ? OldFile::Deleted
                            : deleteSent && unanswered ? OldFile::MaybeDeleted
                                                       : OldFile::Untouched;
        // The rename onto the name was answered where the copy went to a second name of its own.
        renameSent = stored && unanswered && old != OldFile::MaybeDeleted && !second;
        const QString renameFailure = old == OldFile::MaybeDeleted ? refusal : why;
        if (replacedGone && !renameSent) {
            // The new copy is all the server has of the file now: it stays, and is named where the
            // server is seen to hold it.
            left << (c.renameTargetRefused() ? keptText(folder, temp, name, why)
                                             : keptOrGoneText(c, folder, temp, name, why));
            settleRecord(copy, false);
            return false;
        }
        // A call the user or the program's end stopped holds nobody up: the file goes once the
        // caller has its answer, on a connection of its own bound.
        if (failure != FtpFailure::Stopped) {
            const Cleared cleared =
                clearTemporary(c, options, folder, temp, name, localPath, ascii, renameSent, old, renameFailure);
            if (cleared.what == Cleared::What::Renamed) {
                settleRecord(copy, false);
                arrived = true;
                failure = FtpFailure::None;
                return true;
            }
            if (!cleared.stopped) {
                settleRecord(copy, leftOver(cleared.what, old) || storeUnanswered);
                if (const QString line = cleared.text(folder, temp, name); !line.isEmpty())
                    left << line;
                if (second) {
                    const Cleared other = clearTemporary(c, options, folder, second->temp, name, localPath, ascii,
                                                         false, old, renameFailure);
                    settleRecord(*second, other.stopped || leftOver(other.what, old));
                    if (const QString line = other.text(folder, second->temp, name); !line.isEmpty())
                        left << line;
                }
                return false;
            }
        }
        followed = true;
        Worker::follow([round, options, copy, second, folder, temp, name, localPath, ascii, renameSent, old,
                        renameFailure, storeUnanswered](FtpClient &c) {
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kLeftoverSeconds);
            if (platform::programEndAsked()) {
                // Its connection's goodbye comes after it, within the end's deadline too.
                const auto endBy = platform::askProgramEnd() - std::chrono::seconds(platform::kQuitWaitSeconds) -
                                   std::chrono::milliseconds(250);
                until = std::min(until, endBy);
            }
            const StopAt bound(until);
            c.setStopToken(bound.token());
            Cleared cleared =
                clearTemporary(c, options, folder, temp, name, localPath, ascii, renameSent, old, renameFailure);
            if (cleared.stopped && bound.token().stop_requested())
                cleared.why = QStringLiteral("it did not end in time");
            settleRecord(copy, leftOver(cleared.what, old) || storeUnanswered);
            QStringList lines;
            if (const QString line = cleared.text(folder, temp, name); !line.isEmpty())
                lines << line;
            if (second) {
                Cleared other =
                    clearTemporary(c, options, folder, second->temp, name, localPath, ascii, false, old, renameFailure);
                if (other.stopped && bound.token().stop_requested())
                    other.why = QStringLiteral("it did not end in time");
                settleRecord(*second, other.stopped || leftOver(other.what, old));
                if (const QString line = other.text(folder, second->temp, name); !line.isEmpty())
                    lines << line;
            }
            round->end(lines, cleared.what == Cleared::What::Renamed);
        });
        return false;
    });
    if (!followed)
        round->end(left);
    d->uploadToldLater = followed && renameSent;
    d->uploadDeletedReplaced = deletionSent;
    if (!arrived && failure != FtpFailure::None) {
        // The upload's own failure, not the deletion's.
        d->error = why;
        d->failure = failure;
    }
    return arrived;
}

bool FtpSession::uploadToldLater() const
{
    return d->uploadToldLater;
}

bool FtpSession::uploadDeletedReplaced() const
{
    return d->uploadDeletedReplaced;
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
