/*
 * Drives the signature picker and its New and Edit dialogs with simulated clicks and keys, then
 * checks the sign table through TestHome's sql and scalar helpers and the prompts it records. Each
 * test seeds rows before it builds the picker, and the picker lists them. Nested modal dialogs are
 * handled by a zero-delay timer queued just before the click that opens them: that click blocks
 * until the dialog closes, so the timer's lambda fills in and finishes the dialog from inside its
 * event loop.
 */
#include "support/testhome.h"

#include "composer/signatures.h"
#include "composer/ui/editsign.h"
#include "composer/ui/newsign.h"
#include "composer/ui/signature.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace composer;

namespace {

class SignatureTest : public TestHome {
protected:
    // Values go in column order: title, text, selected flag. The flag defaults to "No", so only
    // rows given "Yes" start as the default.
    void addRow(const QString &title, const QString &text, const QString &selected = QStringLiteral("No"))
    {
        sql(QStringLiteral("INSERT INTO sign VALUES (?, ?, ?)"), {title, text, selected});
    }
    // Tests expect exactly 1 after OK, which shows that OK clears the previous default's mark as
    // well as setting the new one.
    int marked() { return scalar(QStringLiteral("SELECT COUNT(*) FROM sign WHERE signselected='Yes'")).toInt(); }
    // Setting the current item alone is not enough: the click at the item's centre reaches the
    // picker's click handling, which updates the preview. An ASSERT here returns only from this
    // helper, not from the calling test.
    static void select(Signature &picker, const QString &title)
    {
        const auto items = picker.List1->findItems(title, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        picker.List1->setCurrentItem(items.first());
        QTest::mouseClick(picker.List1->viewport(), Qt::LeftButton, {},
                          picker.List1->visualItemRect(items.first()).center());
    }
};

TEST_F(SignatureTest, OkMarksExactlyTheChosenSignature)
{
    addRow(QStringLiteral("Work"), QStringLiteral("Ann\r\nSales"), QStringLiteral("Yes"));
    addRow(QStringLiteral("Home"), QStringLiteral("Ann"));
    Signature picker;
    picker.show();
    // Before any row is chosen, the preview shows this placeholder instead of a signature's text.
    EXPECT_EQ(picker.Label2->text(), QStringLiteral("No Preview Available."));

    // Nothing selected: refused, marks unchanged.
    QTest::mouseClick(picker.ok_b, Qt::LeftButton);
    // The refused OK leaves the Yes mark on Work.
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Select an item from the list and click OK."));
    EXPECT_EQ(default_signature_title(), QStringLiteral("Work"));

    select(picker, QStringLiteral("Home"));
    EXPECT_EQ(picker.Label2->text(), QStringLiteral("Ann"));
    QTest::mouseClick(picker.ok_b, Qt::LeftButton);
    EXPECT_EQ(marked(), 1);
    EXPECT_EQ(default_signature_title(), QStringLiteral("Home"));
    EXPECT_EQ(picker.result(), QDialog::Accepted);
}

TEST_F(SignatureTest, NewSignatureChecksAndStoresTrimmedWithCrLf)
{
    addRow(QStringLiteral("Sales"), QStringLiteral("x"));
    Signature picker;
    struct Case {
        QString title, text, message;
    };
    // Each case is refused before anything is stored. A title of only spaces counts as empty, and
    // so does text of only whitespace and a newline.
    const Case cases[] = {
        {QStringLiteral("   "), QStringLiteral("text"), QStringLiteral("Title of the Signature must be specified.")},
        {QStringLiteral("Mine"), QStringLiteral(" \n "), QStringLiteral("Please enter signature")},
        // The database compares titles without case: a second "sales" is refused.
        {QStringLiteral("sales"), QStringLiteral("text"),
         QStringLiteral("The Signature with the Title Sales already exists.")},
    };
    for (const Case &c : cases) {
        NewSign dialog(&picker);
        dialog.Text1->setText(c.title);
        dialog.Text2->setPlainText(c.text);
        QTest::mouseClick(dialog.finish_b, Qt::LeftButton);
        EXPECT_EQ(prompts.lastMessage(), c.message) << c.title.toStdString();
        // A refused Finish leaves the result at 0, not Accepted, so the dialog stays open for
        // correction.
        EXPECT_EQ(dialog.result(), 0);
    }
    // Still one row: none of the refused cases inserted anything.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM sign")).toInt(), 1);

    NewSign dialog(&picker);
    // Worked example: the title "  O'Neil's  " is stored as "O'Neil's", and the text "…\nSales  "
    // as "…\r\nSales". Outer spaces are trimmed and \n becomes \r\n, while apostrophes, & and <>
    // are kept as written.
    dialog.Text1->setText(QStringLiteral("  O'Neil's  "));
    dialog.Text2->setPlainText(QStringLiteral("Ann & Co <ann@x.com>\nSales  "));
    QTest::mouseClick(dialog.finish_b, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(signature_text(QStringLiteral("O'Neil's")), QStringLiteral("Ann & Co <ann@x.com>\r\nSales"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT signselected FROM sign WHERE signtitle=?"), {QStringLiteral("O'Neil's")})
                  .toString(),
              QStringLiteral("No"));
    // The new title is last in the picker and the one chosen, its text previewed.
    EXPECT_EQ(picker.List1->item(picker.List1->count() - 1)->text(), QStringLiteral("O'Neil's"));
    // Finishing New from the picker also makes the new title the picker's choice.
    EXPECT_EQ(picker.selectedTitle(), QStringLiteral("O'Neil's"));
    EXPECT_EQ(picker.Label2->text(), QStringLiteral("Ann & Co <ann@x.com>\r\nSales"));
}

TEST_F(SignatureTest, NewThroughThePickerAndEditUpdateTheText)
{
    addRow(QStringLiteral("Work"), QStringLiteral("old"));
    Signature picker;
    picker.show();
    // Queued before the click on new_b, the lambda finds the open NewSign as the active modal
    // widget. An ASSERT inside the lambda returns only from the lambda.
    QTimer::singleShot(0, [] {
        auto *d = qobject_cast<NewSign *>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->Text1->setText(QStringLiteral("Fresh"));
        QTest::keyClicks(d->Text2, QStringLiteral("line one"));
        // A typed Return adds a plain newline, which is stored as CRLF.
        QTest::keyClick(d->Text2, Qt::Key_Return);
        QTest::keyClicks(d->Text2, QStringLiteral("line two"));
        QTest::mouseClick(d->finish_b, Qt::LeftButton);
    });
    QTest::mouseClick(picker.new_b, Qt::LeftButton);
    // Finishing New leaves the picker open.
    EXPECT_TRUE(picker.isVisible());
    EXPECT_EQ(signature_text(QStringLiteral("Fresh")), QStringLiteral("line one\r\nline two"));

    select(picker, QStringLiteral("Work"));
    // The Edit dialog opens prefilled with the chosen row's title and text.
    QTimer::singleShot(0, [] {
        auto *d = qobject_cast<EditSign *>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->Text1->text(), QStringLiteral("Work"));
        EXPECT_EQ(d->Text2->toPlainText(), QStringLiteral("old"));
        d->Text2->setPlainText(QStringLiteral("new text"));
        QTest::mouseClick(d->update_b, Qt::LeftButton);
    });
    QTest::mouseClick(picker.edit_b, Qt::LeftButton);
    EXPECT_EQ(signature_text(QStringLiteral("Work")), QStringLiteral("new text"));
    // After Update the picker's preview shows the new text.
    EXPECT_EQ(picker.Label2->text(), QStringLiteral("new text"));
}

// After New... the picker shows the new signature as the chosen one, whatever was chosen
// before: OK takes it as the default, without a word.
TEST_F(SignatureTest, OkAfterNewTakesTheNewSignature)
{
    // Each pass empties the table, reseeds it and clears the prompts, so nothing from the first
    // pass carries into the second.
    for (const bool chosenBefore : {false, true}) {
        SCOPED_TRACE(chosenBefore ? "Home chosen before New" : "nothing chosen before New");
        sql(QStringLiteral("DELETE FROM sign"));
        addRow(QStringLiteral("Work"), QStringLiteral("w"), QStringLiteral("Yes"));
        addRow(QStringLiteral("Home"), QStringLiteral("h"));
        prompts.clear();
        Signature picker;
        picker.show();
        if (chosenBefore)
            select(picker, QStringLiteral("Home"));
        QTimer::singleShot(0, [] {
            auto *d = qobject_cast<NewSign *>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            d->Text1->setText(QStringLiteral("Fresh"));
            QTest::keyClicks(d->Text2, QStringLiteral("Ann Lee"));
            QTest::mouseClick(d->finish_b, Qt::LeftButton);
        });
        QTest::mouseClick(picker.new_b, Qt::LeftButton);
        ASSERT_TRUE(picker.isVisible());
        EXPECT_EQ(picker.selectedTitle(), QStringLiteral("Fresh"));
        EXPECT_EQ(picker.Label2->text(), QStringLiteral("Ann Lee"));
        // A screenshot is saved only when the variable names a directory, and only on the pass
        // where Home was chosen first.
        if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty() && chosenBefore) {
            EXPECT_TRUE(picker.grab().save(out + QStringLiteral("/signature_picker_after_new.png")));
        }
        QTest::mouseClick(picker.ok_b, Qt::LeftButton);
        // No prompt at all, so OK accepted Fresh without the "Select an item" refusal.
        EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(picker.result(), QDialog::Accepted);
        EXPECT_EQ(default_signature_title(), QStringLiteral("Fresh"));
        EXPECT_EQ(marked(), 1);
    }
}

TEST_F(SignatureTest, RemoveLeavesNoSelectionAndNoDefault)
{
    addRow(QStringLiteral("Work"), QStringLiteral("w"), QStringLiteral("Yes"));
    addRow(QStringLiteral("Home"), QStringLiteral("h"));
    Signature picker;
    // With nothing chosen, Remove only prompts.
    QTest::mouseClick(picker.remove_b, Qt::LeftButton);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Select an item from the list and click Remove."));

    select(picker, QStringLiteral("Work"));
    // The recorded answer replies to the confirmation. Cancel keeps both rows.
    prompts.answer(core::MsgAnswer::Cancel);
    QTest::mouseClick(picker.remove_b, Qt::LeftButton);
    EXPECT_EQ(picker.List1->count(), 2);

    prompts.answer(core::MsgAnswer::Ok);
    QTest::mouseClick(picker.remove_b, Qt::LeftButton);
    // After an Ok answer the row is removed and the picker clears its choice and preview. Work was
    // the default, so no default remains.
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("The Signature titled Work will be removed."));
    EXPECT_EQ(picker.List1->count(), 1);
    EXPECT_TRUE(picker.selectedTitle().isEmpty());
    EXPECT_TRUE(picker.Label2->text().isEmpty());
    EXPECT_TRUE(default_signature_title().isEmpty());
}

} // namespace
