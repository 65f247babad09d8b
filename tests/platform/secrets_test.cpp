/*
 * Checks that protectSecret and unprotectSecret round-trip non-ASCII text and map empty text to
 * empty text. Sealing the same text twice must give different outputs. The key file must be
 * readable and writable by its owner alone. Altered text, unsealed text, and text sealed under
 * another key are refused with LqError.
 */
#include "platform/lqerror.h"
#include "platform/secrets.h"
#include "support/testhome.h"

#include <QTemporaryDir>

#include <filesystem>

using namespace platform;

namespace {

using SecretsTest = TestHome;

TEST_F(SecretsTest, ProtectedTextReadsBackAndNeverShowsThePlainText)
{
    const QString plain = QStringLiteral("pässwörd with spaces & symbols");
    const QString once = protectSecret(plain);
    const QString twice = protectSecret(plain);
    EXPECT_FALSE(once.contains(QStringLiteral("symbols")));
    EXPECT_NE(once, twice); // a fresh nonce each time
    EXPECT_EQ(unprotectSecret(once), plain);
    EXPECT_EQ(unprotectSecret(twice), plain);
    EXPECT_EQ(protectSecret(QString()), QString());
    EXPECT_EQ(unprotectSecret(QString()), QString());
}

TEST_F(SecretsTest, KeyFileIsTheUsersAlone)
{
    protectSecret(QStringLiteral("x"));
    const auto perms = std::filesystem::status(secretKeyPath().toStdString()).permissions();
    EXPECT_EQ(perms, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(SecretsTest, AlteredTextOrAnotherUsersKeyIsRefused)
{
    const QString stored = protectSecret(QStringLiteral("secret"));
    // Flip one bit of the sealed bytes (a base64 character may only carry padding bits).
    const int colon = stored.indexOf(QLatin1Char(':'));
    QByteArray sealed = QByteArray::fromBase64(stored.mid(colon + 1).toLatin1());
    sealed[sealed.size() - 1] = char(sealed.at(sealed.size() - 1) ^ 0x01);
    const QString altered = stored.left(colon + 1) + QString::fromLatin1(sealed.toBase64());
    EXPECT_THROW(unprotectSecret(altered), LqError);
    // Text that was never sealed is refused as well.
    EXPECT_THROW(unprotectSecret(QStringLiteral("secret")), LqError);

    QTemporaryDir otherUser;
    // With XDG_CONFIG_HOME pointed at an empty folder, the next protectSecret makes a new key
    // there. That key cannot open text sealed under the first key.
    qputenv("XDG_CONFIG_HOME", otherUser.path().toUtf8());
    protectSecret(QStringLiteral("makes the other user's key"));
    EXPECT_THROW(unprotectSecret(stored), LqError);
}

} // namespace
