#include "intakefixture.h"

#include "composer/composervalues.h"
#include "composer/templates.h"
#include "core/appflags.h"
#include "core/ui/menufrm.h"
#include "core/ui/register.h"
#include "core/ui/reportdialogs.h"
#include "core/ui/screens.h"
#include "intake/ui/mailfrm.h"
#include "intake/ui/register.h"
#include "platform/mailsender.h"
#include "platform/sqldb.h"
#include "recipients/currentmailing.h"
#include "sending/ui/newmail.h"
#include "sending/ui/printrpt.h"
#include "sending/ui/register.h"
#include "support/peers.h"

#include <QComboBox>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>
#include <QTreeView>

using namespace sending;
using core::Screens;
using recipients::current_mailing;

namespace {

class AuditorEndToEnd : public IntakeFixture {
protected:
    void SetUp() override
    {
        IntakeFixture::SetUp();
        core::register_screens();
        intake::register_screens();
        register_screens();
        core::install_report_dialogs();
        current_mailing() = recipients::CurrentMailing();
        composer::composer_values() = composer::ComposerValues();
    }
    void TearDown() override
    {
        Screens::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        core::set_auditor_mode(false);
        core::set_reply_from_auditor(false);
        IntakeFixture::TearDown();
    }
};

TEST_F(AuditorEndToEnd, AMailingIsAuditedAnsweredAndReported)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    sendThroughPort(peer.port());

    // A three-recipient mailing through the mailing-list manager.
    recipients::CurrentMailing &m = current_mailing();
    m.mail_list_mode = QStringLiteral("FILTEROROPEN");
    m.mail_account_query = QStringLiteral("sales");
    m.subject_generator_on = true;
    m.subject_prefix = QStringLiteral("Spring offer");
    const QStringList to{QStringLiteral("ann@x.com"), QStringLiteral("bob@y.com"), QStringLiteral("cy@z.com")};
    for (int i = 0; i < to.size(); ++i) {
        recipients::RecipientRow r;
        r.mail = to[i];
        r.message_id = QString::number(i + 1);
        r.sub_dyn = r.line_dyn = QStringLiteral(" ");
        m.rows.append(r);
    }
    m.subject_values = {recipients::ValueEntry{}};
    m.first_line_values = {recipients::ValueEntry{}};
    composer::composer_values().plain_body = QStringLiteral("Our spring offer.");
    Screens::show(QStringLiteral("NewMail"));
    QPointer<NewMail> send = Screens::find<NewMail>(QStringLiteral("NewMail"));
    ASSERT_TRUE(send);
    QSignalSpy ended(send.data(), &NewMail::sendEnded);
    QTest::mouseClick(send->send_b, Qt::LeftButton);
    ASSERT_TRUE(ended.wait(60000));
    ASSERT_EQ(peer.received(3, 30000).size(), 3);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Mail > Mail Auditor, the account, Generate report.
    auto *menu = Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
    ASSERT_TRUE(menu);
    menu->mauditor_mnu_Click();
    auto *w = Screens::find<intake::mailfrm>(QStringLiteral("mailfrm"));
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->findChild<QWidget *>(QStringLiteral("sentitems_fr"))->isVisible());
    auto generate = [](QWidget *window) {
        auto *account = window->findChild<QComboBox *>(QStringLiteral("account_c"));
        account->setCurrentIndex(account->findText(QStringLiteral("sales")));
        Q_EMIT account->activated(account->currentIndex());
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("genrep_b")), Qt::LeftButton);
        return window->findChild<QTreeView *>(QStringLiteral("LV_sub_si"));
    };
    QTreeView *list = generate(w);
    const QAbstractItemModel *rows = list->model();
    ASSERT_EQ(rows->rowCount(), 3);
    QStringList listedTo;
    for (int i = 0; i < 3; ++i) {
        listedTo.append(rows->index(i, 0).data().toString());
        const QString subject = rows->index(i, 1).data().toString();
        EXPECT_TRUE(subject.startsWith(QStringLiteral("Spring offer"))) << subject.toStdString();
        EXPECT_EQ(subject, platform::sql::scalar(db(),
                                                 QStringLiteral("SELECT lqx_subject FROM sentitems_tbl WHERE "
                                                                "lqx_to = ?"),
                                                 {rows->index(i, 0).data()})
                               .toString());
    }
    listedTo.sort();
    EXPECT_EQ(listedTo, to);

    // Reply on one, then Close: the auditor is back.
    list->selectionModel()->select(rows->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("SReply_b")), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QWidget *reply = Screens::find(QStringLiteral("Showdetails"));
    ASSERT_TRUE(reply);
    QTest::mouseClick(reply->findChild<QPushButton *>(QStringLiteral("Command2")), Qt::LeftButton);
    QCoreApplication::processEvents();
    w = Screens::find<intake::mailfrm>(QStringLiteral("mailfrm"));
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->findChild<QWidget *>(QStringLiteral("sentitems_fr"))->isVisible());

    // Print report and save it as PDF.
    generate(w);
    QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("prnrep_t")), Qt::LeftButton);
    auto *report = Screens::find<PrintRpt>(QStringLiteral("PrintRpt"));
    ASSERT_TRUE(report);
    const QString path = homeFile(QStringLiteral("audit.pdf"));
    prompts.answerPath(path);
    QTest::mouseClick(report->findChild<QPushButton *>(QStringLiteral("pdf_b")), Qt::LeftButton);
    QFile pdf(path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_EQ(pdf.read(4), QByteArray("%PDF"));
}

} // namespace
