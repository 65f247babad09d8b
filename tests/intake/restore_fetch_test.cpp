#include "intakefixture.h"

#include "core/backup.h"
#include "core/database.h"
#include "core/ui/screens.h"
#include "intake/ui/mailfrm.h"
#include "platform/sqldb.h"

#include <QDir>
#include <QPushButton>
#include <QSqlQuery>
#include <QTreeWidget>

using core::Screens;
using intake::mailfrm;

namespace {

const QDateTime kWhen(QDate(2024, 3, 1), QTime(10, 15, 30));

// Mails fetched after a backup, then the backup restored: the enquiries come back with
// their contact rows, on the path that moves taken mails (param true) and on the one
// that only reads the store.
class RestoreThenFetch : public IntakeFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        IntakeFixture::SetUp();
        useMailtoHandler(GetParam() ? QString() : QStringLiteral("mailreader.desktop"));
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

    QStringList column(const QString &statement) const
    {
        QStringList out;
        QSqlQuery q = platform::sql::exec(db(), statement);
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
};

TEST_P(RestoreThenFetch, EveryEnquirySinceTheBackupComesBackOnceAndADeletedOneStaysDeleted)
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

INSTANTIATE_TEST_SUITE_P(Paths, RestoreThenFetch, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &info) {
    return info.param ? std::string("MovingTakenMails") : std::string("StoreOnlyRead");
});

} // namespace
