#include "intakefixture.h"

#include "core/backup.h"
#include "core/database.h"
#include "core/ui/screens.h"
#include "intake/mailtable.h"
#include "intake/ui/mailfrm.h"
#include "platform/mailstore.h"
#include "platform/sqldb.h"

#include <QDir>
#include <QPushButton>
#include <QSqlQuery>
#include <QTreeWidget>

using core::Screens;
using intake::mailfrm;

namespace {

const QDateTime kWhen(QDate(2024, 3, 1), QTime(10, 15, 30));

// Mails fetched after a backup, then the backup restored.
class RestoreFixture : public IntakeFixture {
protected:
    explicit RestoreFixture(bool moving) : m_moving(moving) {}
    void SetUp() override
    {
        IntakeFixture::SetUp();
        useMailtoHandler(m_moving ? QString() : QStringLiteral("mailreader.desktop"));
        ASSERT_TRUE(startSmtp());
        addSalesWithLeadsMap();
    }
    void TearDown() override
    {
        Screens::reset();
        IntakeFixture::TearDown();
    }

    void enquiry(const QString &name, int second)
    {
        writeMail(name.toLower() + QStringLiteral("@x.com"), QStringLiteral("sales@acme.com"),
                  QStringLiteral("Web enquiry"), QStringLiteral("Name: %1\n").arg(name), kWhen.addSecs(second));
    }

    // A fetch as Fetch Mail runs it: the inbox window's load.
    mailfrm *load()
    {
        Screens::unload(QStringLiteral("mailfrm"));
        return Screens::load<mailfrm>(QStringLiteral("mailfrm"));
    }

    // Ann before the backup; Bob, Cid and Dan after it, each answered; Dan's mail deleted
    // in the inbox; then the backup restored.
    void fetchDeleteAndRestore()
    {
        enquiry(QStringLiteral("Ann"), 0);
        ASSERT_NE(load(), nullptr);
        const QString backup = QDir(home()).filePath(QStringLiteral("backup.mdb"));
        core::copy_database_to(backup);

        enquiry(QStringLiteral("Bob"), 10);
        enquiry(QStringLiteral("Cid"), 20);
        enquiry(QStringLiteral("Dan"), 30);
        mailfrm *w = load();
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(rowCount(QStringLiteral("Leads")), 4);
        ASSERT_EQ(smtp.received(4).size(), 4);
        // The user deletes Dan's mail in the inbox.
        auto *list = w->findChild<QTreeWidget *>(QStringLiteral("LV_sub"));
        ASSERT_NE(list, nullptr);
        list->clearSelection();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            list->topLevelItem(i)->setSelected(list->topLevelItem(i)->text(0) == QLatin1String("dan@x.com"));
        w->findChild<QPushButton *>(QStringLiteral("Indelete_b"))->click();
        ASSERT_EQ(rowCount(QStringLiteral("sales")), 3);
        Screens::unload(QStringLiteral("mailfrm"));

        ASSERT_FALSE(core::restore_database(backup).isEmpty());
        ASSERT_TRUE(core::open_database());
        ASSERT_EQ(rowCount(QStringLiteral("sales")), 1);
    }

    QStringList column(const QString &statement) const
    {
        QStringList out;
        QSqlQuery q = platform::sql::exec(db(), statement);
        while (q.next())
            out << q.value(0).toString();
        return out;
    }

private:
    bool m_moving;
};

// On the path that moves taken mails (param true) and on the one that only reads the store.
class RestoreThenFetch : public RestoreFixture, public ::testing::WithParamInterface<bool> {
protected:
    RestoreThenFetch() : RestoreFixture(GetParam()) {}
};

class RestoreThenFetchMoving : public RestoreFixture {
protected:
    RestoreThenFetchMoving() : RestoreFixture(true) {}
};

TEST_P(RestoreThenFetch, EveryEnquirySinceTheBackupComesBackOnceAndADeletedOneStaysDeleted)
{
    fetchDeleteAndRestore();
    if (HasFatalFailure())
        return;
    for (int round = 0; round < 2; ++round) {
        ASSERT_NE(load(), nullptr);
        EXPECT_EQ(column(QStringLiteral("SELECT lqx_Email FROM sales ORDER BY lqx_recdate")),
                  (QStringList{QStringLiteral("ann@x.com"), QStringLiteral("bob@x.com"), QStringLiteral("cid@x.com")}))
            << "round " << round;
        EXPECT_EQ(column(QStringLiteral("SELECT lqx_email FROM Leads ORDER BY lqx_RecDate")),
                  (QStringList{QStringLiteral("ann@x.com"), QStringLiteral("bob@x.com"), QStringLiteral("cid@x.com")}))
            << "round " << round;
        EXPECT_EQ(rowCount(QStringLiteral("sales"), QStringLiteral("WHERE lqx_processed = 0")), 0);
    }
    if (GetParam()) {
        // Taken again from the program's folder: they were answered when they first came.
        EXPECT_EQ(smtp.received(5, 1500).size(), 4);
        EXPECT_EQ(messageFiles().size(), 0);
        EXPECT_EQ(messageFiles(QStringLiteral("Lumen_Quill_wizard")).size(), 4);
    }
}

TEST_F(RestoreThenFetchMoving, AFetchEndedBeforeParsingTheMailsItTookAgainAnswersNoneOfThemAgain)
{
    fetchDeleteAndRestore();
    if (HasFatalFailure())
        return;
    // That fetch stored Bob's and Cid's mails again, as the intake stores them, and
    // ended there (the program killed), the restore's mark still in place.
    const QString table = intake::quoted_mail_table(QStringLiteral("sales"));
    for (const platform::MailItem &mail : platform::MailStore(maildir()).folder(QStringLiteral("Lumen_Quill_wizard"))) {
        if (mail.senderAddress == QLatin1String("bob@x.com") || mail.senderAddress == QLatin1String("cid@x.com"))
            intake::insert_mail(
                table, {mail.subject, mail.received, mail.senderAddress, intake::normalize_line_ends(mail.body)});
    }

    ASSERT_NE(load(), nullptr);
    EXPECT_EQ(column(QStringLiteral("SELECT lqx_Email FROM sales ORDER BY lqx_recdate")),
              (QStringList{QStringLiteral("ann@x.com"), QStringLiteral("bob@x.com"), QStringLiteral("cid@x.com")}));
    EXPECT_EQ(column(QStringLiteral("SELECT lqx_email FROM Leads ORDER BY lqx_RecDate")),
              (QStringList{QStringLiteral("ann@x.com"), QStringLiteral("bob@x.com"), QStringLiteral("cid@x.com")}));
    EXPECT_EQ(smtp.received(5, 1500).size(), 4);
}

INSTANTIATE_TEST_SUITE_P(Paths, RestoreThenFetch, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &info) {
    return info.param ? std::string("MovingTakenMails") : std::string("StoreOnlyRead");
});

} // namespace
