#pragma once
// The frame both signature dialogs show around the signature's text.
#include <QString>

class QGroupBox;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace composer {

// Frames text (with its explanation) and the clear button below it, which empties it.
QGroupBox *signature_text_frame(const QString &title, QPlainTextEdit *text, QPushButton *clear, QWidget *parent);

} // namespace composer
