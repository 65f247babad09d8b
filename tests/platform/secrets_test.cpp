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
    QString altered = stored;
    altered[altered.size() - 3] = altered[altered.size() - 3] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    EXPECT_THROW(unprotectSecret(altered), LqError);
    EXPECT_THROW(unprotectSecret(QStringLiteral("secret")), LqError);

    QTemporaryDir otherUser;
    qputenv("XDG_CONFIG_HOME", otherUser.path().toUtf8());
    protectSecret(QStringLiteral("makes the other user's key"));
    EXPECT_THROW(unprotectSecret(stored), LqError);
}

} // namespace
