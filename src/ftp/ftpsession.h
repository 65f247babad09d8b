#pragma once

#include "platform/ftpclient.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace ftp {

enum class TransferType { Ascii = 1, Binary = 2 };

struct UploadLeftovers;

// A server certificate that cannot be verified, put to the user once.
struct CertificateQuestion {
    QString host;
    QString reason;
    QString fingerprint;
    QString text; // the whole question as shown
    QString key;  // of the trusted-certificate store
};

// The program's one FTP connection: host, user and password (in memory only),
// proxy, connected flag. The FTP work runs on the session's worker thread, which
// owns the client; each call blocks until it has run there, so the screens call from
// work of their own off the screen thread (core::aside), one call at a time, and read
// the outcome (lastError(), currentDir(), ...) once that work is back. The worker is a
// job of the program's end: the end stops it (the call running included), lets it say
// QUIT and joins it; a call after that logs in anew.
class FtpSession {
public:
    using StatusFn = std::function<void(const QString &)>;

    FtpSession();
    ~FtpSession();
    static FtpSession &instance();

    void setStatusCallback(StatusFn fn);
    // Adds a line through the status callback (nothing when none is set); from off the
    // screen thread the line is handed to it there.
    void status(const QString &line) const;

    // ftp_host, ftp_user, ftp_password; profile names the trusted-certificate entry
    // (empty: the host is the key).
    void setCredentials(const QString &host, const QString &user, const QString &password, const QString &profile = {});
    // Takes host, user and password from a saved profile; false (with a status line)
    // when it is missing or its password cannot be read.
    bool useProfile(const QString &name);
    QString ftp_host() const;
    QString ftp_user() const;
    QString ftp_proxy() const;
    bool ftp_connected() const;

    // Reads useproxy, proxy, timeout and ftp_cafile, logs in. Shows and logs nothing. For an
    // unverifiable certificate the question is kept for the caller (certificateQuestion()),
    // which may put it to the user, trust it and log in again.
    bool ftp_connect();
    std::optional<CertificateQuestion> certificateQuestion() const;
    void trustCertificate(const CertificateQuestion &question);
    // At most two connection attempts while unconnected.
    bool ensure_ftp_connected();
    void disconnect();         // QUIT, not waited for; state back to unconnected
    QString lastError() const; // reason of the last failure; never the password
    platform::FtpFailure lastFailure() const;
    int logins() const;

    // Remote work in the session's folder: the one the last changeDir reached (none
    // yet: the login folder). Every command below addresses that folder, so a new
    // login after a dropped connection goes back to it before it acts. Names are the
    // server's bytes (a listing's rawName) or UTF-8 of what the user typed.
    bool changeDir(const QByteArray &path); // relative paths start from the session's folder
    QByteArray currentDir() const;          // as the server reported it, empty when not reported
    std::optional<platform::FtpListing> list();
    // Goes to path (relative to the current folder, or absolute), making every
    // missing folder on the way.
    bool goToFolder(const QString &path);
    bool makeDir(const QByteArray &name);
    bool removeDir(const QByteArray &name);
    bool rename(const QByteArray &from, const QByteArray &to);
    bool deleteFile(const QByteArray &name);
    // mode: see FtpClient::put; modeRefusal() tells whether the server set it.
    bool put(const QString &localPath, const QByteArray &remoteName, TransferType type, const QByteArray &mode = {});
    QString modeRefusal() const;
    // Sends a file to name in the session's folder under a temporary name of its own (".lqpart-",
    // a random number, "-" and name, chosen without asking the server) and renames it
    // into place once whole, so that a broken upload never truncates the server's file, nor writes
    // over or deletes a file it did not make. replacing: a server that takes up the rename (RNFR)
    // but will not put it onto the file of that name (RNTO) is asked whether it renames onto files
    // at all (the copy renamed onto an empty file of the upload's own): where it does, the refusal
    // is the name's own and the old file stays. Where it does not, the old file moves aside under
    // a name of the upload's own, noted first, before the copy takes its name; it comes back where
    // that fails, and is deleted once the new file has the name. The old file is never deleted
    // before then. True once the server answered the rename, a stop after that included, or once a
    // rename it did not answer is found carried out (the temporary file gone, the file of the sent
    // size under its own name). Ended without its rename, the upload leaves no temporary file: it
    // is deleted at once or, after a stop, once the caller has its answer, over a new connection
    // given kLeftoverSeconds at most (and never the program's end past its deadline). One that
    // cannot be deleted, or an old file that cannot be put back, is told by the round of uploads
    // it belongs to, and stays noted for the next login, which settles it by what the server then
    // holds. Where the program folder's record of these names cannot be read or written, nothing
    // is sent.
    bool upload(const QString &localPath, const QByteArray &name, TransferType type, const QByteArray &mode,
                bool replacing);
    // After an upload that returned false: the server did not answer the rename, and a stop came
    // before it was asked what it holds, so what became of the file is known only after the
    // caller has its answer; the round tells it (UploadRound::tellOnceAsked).
    bool uploadToldLater() const;
    // After an upload: it sent the move of the file it replaces aside, answered or not, so the
    // folder may hold other files than before, also when the upload failed.
    bool uploadMovedReplaced() const;
    // A round of uploads, made while it lives (one at a time): the temporary files they could
    // not delete from the server are named once the round and its deletions have ended, in a
    // status line and the error log; at the program's end in the error log alone. Made and
    // ended on the screen thread.
    class UploadRound {
    public:
        explicit UploadRound(FtpSession &session);
        ~UploadRound();
        // For an upload told later: the status lines for a rename the server was found to have
        // carried out, and for one it did not or that could not be told; they come before what
        // the round names.
        void tellOnceAsked(const QStringList &ifRenamed, const QStringList &ifNot);
        UploadRound(const UploadRound &) = delete;
        UploadRound &operator=(const UploadRound &) = delete;

    private:
        FtpSession &m_session;
        std::shared_ptr<UploadLeftovers> m_left;
    };
    bool get(const QByteArray &remoteName, const QString &localPath);

    // From the screen thread at any time: stopTransfer() makes the running call end at
    // once, wherever it waits on the server, and every later call fail, a login
    // included, and cuts listings short (marked stopped), until clearStop() (made while
    // no call runs). The program's end stops the call running the same way, without
    // marking the session stopped.
    void stopTransfer();
    void clearStop();
    bool stopRequested() const;
    qint64 transferredBytes() const; // of the put, get or listing running or last run

    // Key of the trusted-certificate store for a profile or host.
    static QString trustedFingerprint(const QString &key);
    static void setTrustedFingerprint(const QString &key, const QString &fingerprint);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// How long the deletion of an upload's temporary file may take once the upload was stopped.
inline constexpr int kLeftoverSeconds = 5;

// The question text for an unverifiable certificate.
QString certificateQuestionText(const QString &host, const QString &reason, const QString &fingerprint);

} // namespace ftp
