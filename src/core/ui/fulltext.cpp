#include "core/ui/fulltext.h"

#include "core/prompts.h"

#include <QLineEdit>
#include <QLocale>
#include <memory>

namespace core {

void keep_input_whole(QLineEdit *box)
{
    // The box reports a cut input before it tells of the text changed by it: what it held
    // before is the text it told last.
    auto told = std::make_shared<QString>(box->text());
    QObject::connect(box, &QLineEdit::textChanged, box, [told](const QString &text) { *told = text; });
    QObject::connect(box, &QLineEdit::inputRejected, box, [box, told] {
        const QString before = *told;
        // Once the box has done with the input: putting its text back from inside would be undone.
        QMetaObject::invokeMethod(
            box,
            [box, before] {
                if (box->text() != before)
                    box->setText(before);
                msgbox(QStringLiteral("This box holds at most %1 characters: what was put in was not taken.")
                           .arg(QLocale().toString(box->maxLength())));
            },
            Qt::QueuedConnection);
    });
}

} // namespace core
