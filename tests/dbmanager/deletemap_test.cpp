/*
 * Checks that once the shop's map "Enquiries" is deleted, or a stale response under that name is
 * left in autocontent, a new map of the same name for the clinic sends nothing until the clinic
 * gives it a response, and then sends only that one. The fixture registers two accounts, each with
 * a mail table cloned from model_for_first, and sends all outgoing mail to a local SMTP peer. The
 * helpers save the shared map draft, store a response, insert a mail that fits the map and run the
 * parse. They then wait until automatic mails and aside work are finished before reading the
 * subjects the peer got. Each loop pass drops and empties what it made, so both cases start from
 * the same state.
 */
#include "contacttablefixture.h"

#include "core/aside.h"
#include "core/ui/screens.h"
#include "dbmanager/ui/data1_frm.h"
#include "intake/automail.h"
#include "intake/autoresponse.h"
#include "intake/parsingengine.h"
#include "mapping/mapdraft.h"
#include "mapping/mapsave.h"
#include "platform/mailsender.h"
#include "platform/sqldb.h"
#include "support/peers.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <memory>

namespace {

// A map deleted in the database manager, and a new map later saved under its name for
// another account: the new map answers only with what it was given, through a real SMTP
// server.
class DeleteMapResponseTest : public ContactTableTest {
protected:
    void SetUp() override
    {
        // The base fixture runs first, because every later step uses its database connection and
        // its prompts.
        ContactTableTest::SetUp();
        // map_draft() is one shared draft, so a field left by an earlier test would otherwise be
        // saved into this test's maps.
        mapping::map_draft().reset();
        // The peer must be listening before the sender is built, because smtpConfig takes its
        // port.
        ASSERT_TRUE(server.start());
        platform::setDefaultSender(
            std::make_unique<platform::SmtpSender>(smtpConfig(server.port(), QStringLiteral("office@example.com"))));
        // Ids 1 and 2 are the values saveEnquiriesFor later puts into map_account_id.
        addAccount(1, QStringLiteral("Shop"));
        addAccount(2, QStringLiteral("Clinic"));
    }
    void TearDown() override
    {
        // Pending automatic mails are waited for before the default sender is set to null, so none
        // of them is still under way when it goes.
        waitForAutomaticMails();
        platform::setDefaultSender(nullptr);
        mapping::map_draft().reset();
        // Closes any screens the test opened before the base fixture tears the database down.
        core::Screens::reset();
        ContactTableTest::TearDown();
    }

    void addAccount(int id, const QString &name) const
    {
        sql(QStringLiteral("INSERT INTO email_tbl (id, query, email, table_name) VALUES (?, ?, ?, ?)"),
            {id, name, name.toLower() + QStringLiteral("@example.com"), name});
        // The account's mail table copies model_for_first, which gives it the lqx_ columns that
        // fetchBooking fills.
        platform::sql::cloneTable(db(), QStringLiteral("model_for_first"), name);
    }
    // The map "Enquiries" of the account: subject "Booking", the first line is the Patient.
    void saveEnquiriesFor(int accountId) const
    {
        mapping::MapDraft &draft = mapping::map_draft();
        draft.reset();
        draft.map_account_id = QString::number(accountId);
        draft.map_save_separator = QStringLiteral("Line");
        draft.map_mail_subject = QStringLiteral("Booking");
        // With separator "Line" and source "Line1", the body "Pat\r\nMonday" gives "Pat" to
        // Patient, as the count query in the test confirms.
        draft.storeField(
            {QStringLiteral("Patient"), QStringLiteral("Line1"), QString(), QStringLiteral("0"), QStringLiteral("Pat")},
            QString(), false);
        // check_save is asked before save_map. If it refuses, the test stops and prints the
        // refusal text instead of saving.
        const mapping::Refusal refusal = mapping::check_save(db(), draft, QStringLiteral("Enquiries"));
        ASSERT_FALSE(refusal.refused()) << refusal.text.toStdString();
        mapping::save_map(db(), draft, QStringLiteral("Enquiries"));
    }
    void respond(const QString &subject) const
    {
        // The response is tied to the map only through Mapname, not to an account, which is why a
        // leftover row can matter to a later map of that name.
        intake::AutoResponse r;
        r.Mapname = QStringLiteral("Enquiries");
        r.Subject = subject;
        r.autocontent = QStringLiteral("Thank you.");
        r.enable = true;
        intake::save_autoresponse(r);
    }
    // A mail of the account that fits the map, then the regular parse with its responses.
    void fetchBooking(const QString &account, const QString &from) const
    {
        // The table name is the account's name, so it is quoted as an identifier. The subject
        // 'Booking' matches the map's map_mail_subject, and the sender goes in as a bound value.
        sql(QStringLiteral("INSERT INTO %1 (lqx_subject, lqx_recdate, lqx_Email, lqx_Status, lqx_body, lqx_processed) "
                           "VALUES ('Booking', '2024-03-01 10:00:00', ?, 'new', 'Pat\r\nMonday', 0)")
                .arg(platform::sql::quoteIdent(account)),
            {from});
        // Responses go out asynchronously after the parse, so the wait below is needed before the
        // peer is read.
        intake::process_new_mails();
        waitForAutomaticMails();
    }
    static void waitForAutomaticMails()
    {
        // qWaitFor keeps the event loop running for up to 120000 ms, two minutes, until both
        // counters reach zero. If that never happens, the test fails.
        ASSERT_TRUE(QTest::qWaitFor(
            [] { return intake::automatic_mails_underway() == 0 && core::aside_underway() == 0; }, 120000));
    }
    QStringList subjectsReceived(int atLeast) const
    {
        QStringList subjects;
        for (const ReceivedMail &mail : server.received(atLeast)) {
            const QString data = QString::fromUtf8(mail.data);
            const qsizetype at = data.indexOf(QStringLiteral("Subject: "));
            subjects.append(mail.rcptTo.join(QLatin1Char(',')) + QLatin1Char('|') +
                            data.mid(at + 9, data.indexOf(QLatin1Char('\r'), at) - at - 9));
        }
        return subjects;
    }
    // Delete Map on the table, answered OK, in the database manager.
    void deleteMapInTheManager(const QString &table)
    {
        // The unique_ptr owns the form. Turning off WA_DeleteOnClose keeps Qt from deleting it a
        // second time if it closes itself.
        auto form = std::make_unique<dbmanager::DAta1_frm>();
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        form->show();
        auto *box = form->findChild<QComboBox *>(QStringLiteral("map_c"));
        ASSERT_NE(box, nullptr);
        // findText gives -1 when the table is missing, and the check also refuses index 0.
        const int entry = box->findText(table);
        ASSERT_GT(entry, 0);
        box->setCurrentIndex(entry);
        // Qt emits activated only on user interaction, not on setCurrentIndex, so the signal is
        // sent by hand to run the form's own handler.
        Q_EMIT box->activated(entry);
        // The Ok answer is queued before the click, because the confirmation is asked for inside
        // the click handler.
        prompts.answer(core::MsgAnswer::Ok);
        form->findChild<QPushButton *>(QStringLiteral("Deletemap_b"))->click();
        // An empty queue proves the form really asked for the confirmation and used the Ok.
        ASSERT_FALSE(prompts.pending());
        ASSERT_FALSE(platform::sql::tableExists(db(), table));
    }

    SmtpPeer server;
};

TEST_F(DeleteMapResponseTest, ANewMapUnderADeletedMapsNameAnswersOnlyWithItsOwnResponse)
{
    // Both cases end with the same clinic checks, so only how the name "Enquiries" was left behind
    // differs.
    const struct {
        const char *how;
        bool deletedHere; // else an earlier release left the shop's response behind
    } cases[] = {{"the shop's map deleted in the manager", true},
                 {"a response an earlier release left when it deleted the map", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        // This case first proves the shop's response really went out, so the later silence comes
        // from the deletion and not from a setup that never answered.
        if (c.deletedHere) {
            saveEnquiriesFor(1);
            respond(QStringLiteral("Your order at the shop"));
            fetchBooking(QStringLiteral("Shop"), QStringLiteral("buyer@example.net"));
            ASSERT_EQ(subjectsReceived(1), QStringList{QStringLiteral("buyer@example.net|Your order at the shop")});
            deleteMapInTheManager(QStringLiteral("Enquiries"));
        } else {
            // The leftover row spells the map 'ENQUIRIES', unlike 'Enquiries'. Even so, the count
            // check below expects autocontent to be empty.
            sql(QStringLiteral("INSERT INTO autocontent (Mapname, SubjectType, Subject, autocontent, enable) "
                               "VALUES ('ENQUIRIES', 1, 'Your order at the shop', 'Thanks', -1)"));
        }
        // shopMails is 1 in the first case and 0 in the second. Later checks count only the mails
        // that come after it.
        const int shopMails = static_cast<int>(server.received().size());

        // The clinic's new map, no response set: a patient's booking becomes a contact, unanswered.
        saveEnquiriesFor(2);
        fetchBooking(QStringLiteral("Clinic"), QStringLiteral("patient@example.org"));
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Enquiries WHERE Patient = 'Pat'")).toInt(), 1);
        // Saving and using the clinic's map must leave no response behind, whether the old one was
        // deleted here or left over.
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM autocontent")).toInt(), 0);
        // No mail was added, so the patient's booking got no answer.
        EXPECT_EQ(subjectsReceived(0).size(), shopMails);

        // The response the clinic then gives its map is the one that goes.
        respond(QStringLiteral("Your booking at the clinic"));
        fetchBooking(QStringLiteral("Clinic"), QStringLiteral("second@example.org"));
        // Waiting for shopMails + 1 mails, then skipping the shop's, leaves exactly the clinic's
        // one answer.
        EXPECT_EQ(subjectsReceived(shopMails + 1).mid(shopMails),
                  QStringList{QStringLiteral("second@example.org|Your booking at the clinic")});

        // Screens are closed before the map table is dropped. email_tbl is kept, so both accounts
        // stay in place for the next pass.
        core::Screens::reset();
        sql(QStringLiteral("DROP TABLE Enquiries"));
        for (const char *table : {"table_list_tbl", "format_tbl", "autocontent", "Shop", "Clinic"})
            sql(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
    }
}

} // namespace
