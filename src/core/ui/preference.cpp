/*
 * Builds the General preference page: the automatic-fetch interval, the selected signature,
 * buttons into the signature picker and the autoresponder, and the ring navigation. Form_Load
 * reads the autofetch row, shows its minutes and unchecks auto-fetch when the value is not
 * positive, then shows the selected signature's title. OK checks the typed minutes and writes them
 * back, or -1 when auto-fetch is off, before closing; Cancel closes without writing. Prev and Next
 * step along the preference ring, and the signature button opens the picker modally, then shows
 * its new choice.
 */
#include "core/ui/preference.h"

#include "core/appflags.h"
#include "core/database.h"
#include "core/errorlog.h"
#include "core/help.h"
#include "core/prompts.h"
#include "core/ui/dialogkeys.h"
#include "core/ui/modal.h"
#include "core/ui/prefring.h"
#include "core/ui/screens.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>
#include <cfenv>
#include <cmath>
#include <limits>

namespace core {

namespace {
const QString kPage = QStringLiteral("Preference");
// Shown when the selected signature's title text is empty.
const QString kNoSignature = QStringLiteral("No signature configured/selected");

QPushButton *button(const QString &name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

// Numbers as the user types them: the C form, or the desktop's own.
bool readNumber(const QString &text, double *value)
{
    bool ok = false;
    const QString t = text.trimmed();
    *value = QLocale::c().toDouble(t, &ok);
    if (!ok)
        *value = QLocale().toDouble(t, &ok);
    return ok && std::isfinite(*value);
}
} // namespace

Preference::Preference(QWidget *parent) : QWidget(parent)
{
    setObjectName(kPage);
    prefring::setup_page_frame(this, 4);

    Combo1 = new QComboBox(this);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    prefring::setup_selector(Combo1, kPage, {QStringLiteral("General"), QStringLiteral("Accounts")});

    auto *fetchBox = new QGroupBox(QStringLiteral("Automatic fetch"), this);
    Check1 = new QCheckBox(QStringLiteral("&Auto-fetch mails"), fetchBox);
    Check1->setObjectName(QStringLiteral("Check1"));
    // Checked by default; Form_Load clears it when the stored interval is not positive.
    Check1->setChecked(true);
    Label2 = new QLabel(QStringLiteral("&Fetch mails every:"), fetchBox);
    Label2->setObjectName(QStringLiteral("Label2"));
    Text2 = new QLineEdit(fetchBox);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setMaximumWidth(80);
    Label2->setBuddy(Text2);
    Label3 = new QLabel(QStringLiteral("minutes"), fetchBox);
    Label3->setObjectName(QStringLiteral("Label3"));
    auto *fetchLayout = new QGridLayout(fetchBox);
    fetchLayout->addWidget(Check1, 0, 0, 1, 3);
    fetchLayout->addWidget(Label2, 1, 0);
    fetchLayout->addWidget(Text2, 1, 1);
    fetchLayout->addWidget(Label3, 1, 2);
    fetchLayout->setColumnStretch(3, 1);

    auto *signBox = new QGroupBox(QStringLiteral("&Signature options"), this);
    sign_t = new QLineEdit(signBox);
    sign_t->setObjectName(QStringLiteral("sign_t"));
    // Read-only: the text changes only through the signature picker.
    sign_t->setReadOnly(true);
    Command3 = button(QStringLiteral("Command3"), QStringLiteral("Configure"), signBox);
    auto *signLayout = new QHBoxLayout(signBox);
    signLayout->addWidget(sign_t, 1);
    signLayout->addWidget(Command3);

    auto *autoBox = new QGroupBox(QStringLiteral("Autoresponder"), this);
    Command8 = button(QStringLiteral("Command8"), QStringLiteral("Configure Autoresponder"), autoBox);
    auto *autoLayout = new QHBoxLayout(autoBox);
    autoLayout->addWidget(Command8);
    autoLayout->addStretch(1);

    Command1 = button(QStringLiteral("Command1"), QStringLiteral("OK"), this);
    // Enter presses OK.
    Command1->setDefault(true);
    Command5 = button(QStringLiteral("Command5"), QStringLiteral("Cancel"), this);
    Command6 = button(QStringLiteral("Command6"), QStringLiteral("&Prev"), this);
    // Hidden, so Prev is not offered on this page, though its slot still leads to OnlinePref.
    Command6->hide();
    Command7 = button(QStringLiteral("Command7"), QStringLiteral("&Next"), this);
    help_b = button(QStringLiteral("help_b"), QStringLiteral("&Help"), this);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(help_b);
    buttons->addStretch(1);
    buttons->addWidget(Command6);
    buttons->addWidget(Command7);
    buttons->addWidget(Command1);
    buttons->addWidget(Command5);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Combo1, 0, Qt::AlignLeft);
    layout->addWidget(fetchBox);
    layout->addWidget(signBox);
    layout->addWidget(autoBox);
    layout->addStretch(1);
    layout->addLayout(buttons);

    connect(Command1, &QPushButton::clicked, this, &Preference::Command1_Click);
    connect(Command5, &QPushButton::clicked, this, &Preference::Command5_Click);
    set_dialog_keys(this, Command1, Command5);
    connect(Command7, &QPushButton::clicked, this, &Preference::Command7_Click);
    connect(Command6, &QPushButton::clicked, this, &Preference::Command6_Click);
    connect(Command3, &QPushButton::clicked, this, &Preference::Command3_Click);
    connect(Command8, &QPushButton::clicked, this, &Preference::Command8_Click);
    connect(help_b, &QPushButton::clicked, this, [] { show_help(4); });

    // Buttons into subsystems that are not there yet stay visible but disabled.
    Command3->setEnabled(Screens::isRegistered(QStringLiteral("Signature")));
    Command8->setEnabled(Screens::isRegistered(QStringLiteral("autoresponder")));

    // Runs after every widget exists, since it fills Text2, Check1 and sign_t.
    Form_Load();
}

void Preference::Form_Load()
{
    try {
        QSqlDatabase db = db_conn();
        // Only the first row is read.
        QSqlQuery q = platform::sql::exec(db, QStringLiteral("SELECT minutes FROM autofetch"));
        // With no row, the error goes to error_trap like a database error, leaving Text2 empty,
        // Check1 checked and the signature unshown.
        if (!q.next())
            throw platform::LqError(3021, QStringLiteral("Either BOF or EOF is True, or the current record has "
                                                         "been deleted. Requested operation requires a current "
                                                         "record."));
        const int minutes = q.value(0).toInt();
        // A stored -1 or 0 shows as "0" with auto-fetch off; 15 shows as "15" with it on.
        if (minutes <= 0) {
            Text2->setText(QStringLiteral("0"));
            Check1->setChecked(false);
        } else {
            Text2->setText(QString::number(minutes));
        }
        refresh_signature();
    } catch (const platform::LqError &e) {
        error_trap(e, QStringLiteral("Preference"), QStringLiteral("Form_load"));
    }
}

void Preference::refresh_signature()
{
    // An empty title text, as from a null value, shows kNoSignature instead.
    const QVariant title = platform::sql::scalar(
        db_conn(), QStringLiteral("SELECT signtitle FROM sign WHERE signselected = ?"), {QStringLiteral("Yes")});
    const QString text = title.toString();
    sign_t->setText(text.isEmpty() ? kNoSignature : text);
}

void Preference::setSelector(const QString &text)
{
    const int i = Combo1->findText(text, Qt::MatchFixedString);
    if (i >= 0)
        Combo1->setCurrentIndex(i);
}

void Preference::Command1_Click()
{
    const QString title = QStringLiteral("General");
    try {
        if (!Check1->isChecked()) {
            // With auto-fetch off, -1 is stored whatever Text2 holds, without checking it.
            platform::sql::exec(db_conn(), QStringLiteral("UPDATE autofetch SET minutes = -1"));
        } else {
            double value = 0;
            if (!readNumber(Text2->text(), &value)) {
                msgbox(QStringLiteral("Minutes can only be numeric!"), MsgButtons::Ok, title, MsgIcon::Critical);
                return;
            }
            // Halves go to the even neighbour, as the whole-number conversion does.
            std::fesetround(FE_TONEAREST);
            const double whole = std::nearbyint(value);
            // Catches zero, negatives and anything rounding to zero, such as 0.4.
            if (whole <= 0) {
                msgbox(QStringLiteral("Minutes should be greater than zero!"), MsgButtons::Ok, title,
                       MsgIcon::Critical);
                return;
            }
            // The timer reads a 16-bit whole number.
            if (whole > std::numeric_limits<qint16>::max()) {
                msgbox(QStringLiteral("Minutes should not be greater than %1!").arg(std::numeric_limits<qint16>::max()),
                       MsgButtons::Ok, title, MsgIcon::Critical);
                return;
            }
            // int(whole) is exact, since whole is a whole number within range.
            platform::sql::exec(db_conn(), QStringLiteral("UPDATE autofetch SET minutes = ?"), {int(whole)});
        }
    } catch (const platform::LqError &e) {
        error_trap(e, QStringLiteral("Preference"), QStringLiteral("Command1_Click"));
        // On a database error the page stays open with what the user typed.
        return;
    }
    Screens::unloadLater(kPage);
}

void Preference::Command5_Click()
{
    Screens::unloadLater(kPage);
}

void Preference::Command7_Click()
{
    prefring::step(kPage, QStringLiteral("Accounts"));
}

void Preference::Command6_Click()
{
    prefring::step(kPage, QStringLiteral("OnlinePref"));
}

void Preference::Command3_Click()
{
    // The flag is set before the picker opens, so it is in place while the picker runs.
    set_sign_from_preferences(true);
    show_modal(QStringLiteral("Signature"));
    // The picker has changed the selection (or not): show what is selected now.
    try {
        refresh_signature();
    } catch (const platform::LqError &e) {
        error_trap(e, QStringLiteral("Preference"), QStringLiteral("Command3_Click"));
    }
}

void Preference::Command8_Click()
{
    // Nothing on this page depends on the autoresponder, so nothing is refreshed afterwards.
    show_modal(QStringLiteral("autoresponder"));
}

} // namespace core
