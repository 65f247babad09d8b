/*
 * Builds the group box that holds a signature's text editor under a fixed explanation label, with
 * its clear button right-aligned beneath it; clicking the button empties the editor.
 */
#include "composer/ui/signtextframe.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace composer {

QGroupBox *signature_text_frame(const QString &title, QPlainTextEdit *text, QPushButton *clear, QWidget *parent)
{
    auto *frame = new QGroupBox(title, parent);
    auto *fl = new QVBoxLayout(frame);
    fl->addWidget(new QLabel(QStringLiteral("The following text will be included in outgoing mail messages:"), frame));
    // Stretch factor 1 gives the editor all the spare height.
    fl->addWidget(text, 1);
    auto *clearRow = new QHBoxLayout;
    clearRow->addStretch();
    clearRow->addWidget(clear);
    fl->addLayout(clearRow);
    QObject::connect(clear, &QPushButton::clicked, text, &QPlainTextEdit::clear);
    return frame;
}

} // namespace composer
