/*
 * Encrypts and decrypts short secrets with libsodium secretbox under a per-user random key that is
 * read from secretKeyPath(), or created there on the first protect. protectSecret yields "sb1:"
 * plus the base64 of the nonce, MAC and ciphertext. unprotectSecret checks that form, opens it
 * with the existing key and throws LqError on any failure. Both wipe their copy of the key after
 * use, and libsodium is started once per process before any key is read.
 */
#include "platform/secrets.h"

#include "platform/lqerror.h"
#include "platform/programfolder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

const QByteArray prefix = QByteArrayLiteral("sb1:");

// Always throws, as a File error for "secrets" naming the procedure.
[[noreturn]] void fail(const QString &text, const QString &procedure)
{
    throw LqError(errnum::File, text, QStringLiteral("secrets"), procedure);
}

void ensureSodium()
{
    static std::once_flag once;
    // If the lambda throws, call_once leaves the flag unset, so the next call tries sodium_init
    // again.
    std::call_once(once, [] {
        if (sodium_init() < 0)
            throw LqError(errnum::Invalid, QStringLiteral("The encryption library could not start."));
    });
}

// The user's key; made with O_EXCL and 0600 so it never exists with wider rights.
QByteArray userKey(bool create)
{
    ensureSodium();
    const QString path = secretKeyPath();
    const QByteArray native = QFile::encodeName(path);
    int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    // A key is made only when the file is missing and create is true; unprotect passes false,
    // since a new key could not open anything already stored.
    if (fd < 0 && errno == ENOENT && create) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // With O_EXCL, two processes racing to create the key cannot both write it: the loser gets
        // an error and falls through to read the winner's file.
        fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
            randombytes_buf(key.data(), size_t(key.size()));
            // A short write counts as failure, and the file is unlinked so no truncated key is
            // left behind to be reported later as damaged.
            const bool written = ::write(fd, key.constData(), size_t(key.size())) == key.size();
            ::fsync(fd);
            ::close(fd);
            if (!written) {
                ::unlink(native.constData());
                fail(QStringLiteral("Cannot write the key file \"%1\".").arg(path), QStringLiteral("userKey"));
            }
            return key;
        }
        // Another process made it first: read theirs.
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0)
        fail(QStringLiteral("Cannot read the key file \"%1\".").arg(path), QStringLiteral("userKey"));
    ::fchmod(fd, 0600); // a key file copied with wider rights is narrowed again
    // One byte more than the key is read so that a file that is too long is caught: a correct file
    // reads exactly KEYBYTES, and a longer one reads KEYBYTES+1.
    QByteArray key(crypto_secretbox_KEYBYTES + 1, Qt::Uninitialized);
    const ssize_t n = ::read(fd, key.data(), size_t(key.size()));
    ::close(fd);
    if (n != ssize_t(crypto_secretbox_KEYBYTES))
        fail(QStringLiteral("The key file \"%1\" is damaged.").arg(path), QStringLiteral("userKey"));
    key.truncate(crypto_secretbox_KEYBYTES);
    return key;
}

} // namespace

QString secretKeyPath()
{
    return QDir(configDir()).filePath(QStringLiteral("corvalabiz/lumenquill.key"));
}

QString protectSecret(const QString &plain)
{
    // Empty text stays empty and creates no key file.
    if (plain.isEmpty())
        return {};
    QByteArray key = userKey(true);
    const QByteArray message = plain.toUtf8();
    // The nonce comes first and the MAC plus ciphertext follow it; a 5-byte password gives 24+16+5
    // = 45 bytes before base64.
    QByteArray box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size(), Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(box.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()), nonce,
                          reinterpret_cast<const unsigned char *>(key.constData()));
    sodium_memzero(key.data(), size_t(key.size()));
    // Base64 is pure Latin-1, which matches the toLatin1 in unprotectSecret.
    return QString::fromLatin1(prefix + box.toBase64());
}

QString unprotectSecret(const QString &protectedText)
{
    if (protectedText.isEmpty())
        return {};
    const QByteArray text = protectedText.toLatin1();
    const QByteArray box = QByteArray::fromBase64(text.mid(prefix.size()));
    // The smallest valid box is a nonce plus a MAC, which is an empty message; shorter data or a
    // missing prefix is rejected before any key file is opened.
    if (!text.startsWith(prefix) || box.size() < int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        fail(QStringLiteral("A stored password is not in the protected form."), QStringLiteral("unprotectSecret"));
    QByteArray key = userKey(false);
    const auto *nonce = reinterpret_cast<const unsigned char *>(box.constData());
    QByteArray plain(box.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, Qt::Uninitialized);
    // The length covers the MAC and ciphertext after the nonce; a nonzero result means another key
    // or altered bytes.
    const int rc =
        crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   size_t(box.size()) - crypto_secretbox_NONCEBYTES, nonce,
                                   reinterpret_cast<const unsigned char *>(key.constData()));
    sodium_memzero(key.data(), size_t(key.size()));
    if (rc != 0)
        fail(QStringLiteral("A stored password cannot be read with this user's key; enter it again."),
             QStringLiteral("unprotectSecret"));
    return QString::fromUtf8(plain);
}

} // namespace platform
