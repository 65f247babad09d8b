/*
 * Builds a fixed-width, modal help dialog. It shows two rich-text paragraphs on how a web form
 * with a multi-line answer must send its mail, and each paragraph is followed by a "here" link.
 * Both links open the same help-request page, whose address is read from the settings at the
 * moment of the click. The dialog deletes itself when closed.
 */
#include "mapping/ui/textarea_frm.h"

#include "core/settings.h"
#include "core/ui/dialogkeys.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace mapping {

namespace {
// Rich text is set explicitly so the bold and font tags render, and word wrap lets long paragraphs
// fit the dialog's fixed width.
QLabel *paragraph(const QString &html, QWidget *parent)
{
    auto *l = new QLabel(html, parent);
    l->setTextFormat(Qt::RichText);
    l->setWordWrap(true);
    return l;
}

// The "help" href is only a marker: the click handler ignores the link text and reads the address
// itself, so a changed setting applies without reopening the dialog.
QLabel *hereLink(const QString &name, QWidget *parent)
{
    auto *l = new QLabel(QStringLiteral("<a href=\"help\" style=\"color:blue\">here</a>"), parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::RichText);
    l->setCursor(Qt::PointingHandCursor);
    QObject::connect(l, &QLabel::linkActivated, l, [] {
        // The address is read on every click. If it is empty or is not an http or https address,
        // the click does nothing and shows no message.
        const QString address = textarea_frm::helpRequestAddress();
        const QUrl url(address);
        // Only web addresses go to the browser.
        if (url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")))
            QDesktopServices::openUrl(url);
    });
    return l;
}
} // namespace

// Returns whatever core::setting gives for the key "helprequest_url", with no checking here;
// hereLink does the scheme check.
QString textarea_frm::helpRequestAddress()
{
    return core::setting(QStringLiteral("helprequest_url"));
}

// The window flags give the dialog a title and a close button and hint a fixed size, so no
// minimise or maximise buttons are requested.
textarea_frm::textarea_frm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("textarea_frm"));
    setWindowTitle(QStringLiteral("Text-area boxes"));
    setModal(true);
    // Qt deletes the dialog once it closes, so its widget pointers must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSizeF(8.25);
    setFont(f);

    here1_lb = hereLink(QStringLiteral("here1_lb"), this);
    here2_lb = hereLink(QStringLiteral("here2_lb"), this);
    close_b = new QPushButton(QStringLiteral("Close"), this);
    close_b->setObjectName(QStringLiteral("close_b"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(paragraph(
        QStringLiteral("<b>If your mail is formatted in a continuous string of text, and one of the answers in the "
                       "form is through a text-area box:</b><br>The mail must carry a separator or delimiter between "
                       "the answers: a special character such as a colon, semicolon or underscore. The text-area "
                       "answer may stand unbroken, or use a different character between its own lines. If your mail "
                       "is not like that, your web designer should prepare a form-mail script that produces it. If "
                       "you would like help with re-designing your form, click:"),
        this));
    layout->addWidget(here1_lb);
    layout->addWidget(paragraph(
        QStringLiteral("<b>If your mail is formatted in separate lines, and one of the answers in the form appears in "
                       "more than one line:</b><br>A free-text answer (a comment, feedback or general enquiry box) "
                       "takes a varying number of lines, so no fixed number of lines can be given to its field. The "
                       "form must then be re-designed so that the whole answer is one value and the mail one "
                       "continuous string of text; your web designer may give that field a separator of its own."
                       "<br><br><b>Enclosed is a typical example of a continuous string output:</b><br>"
                       "<b><font color=\"blue\">name_John Smith:email_john@example.com:enquiry_Please call me;"
                       "I am free after five;Thank you</font></b><br><br>Lumenquill Wizard can tell such a multi-line "
                       "answer apart. After the form-mail script is changed, map the mail with the option \"All "
                       "values in continuous string\". If you would like help with re-designing your form, click:"),
        this));
    layout->addWidget(here2_lb);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close_b);
    layout->addLayout(buttons);
    // Only the width is fixed; the height follows the wrapped paragraphs.
    setFixedWidth(520);

    connect(close_b, &QPushButton::clicked, this, &QDialog::accept);
    // The Close button is passed for both of the dialog-key roles.
    core::set_dialog_keys(this, close_b, close_b);
}

} // namespace mapping
