#pragma once

#include <QPlainTextEdit>

namespace core {

// A text box for a mail body that a BodyFill places: what is copied, cut or dragged out of it
// is the body's own text, the rows of a long line joined again, and a line end typed or pasted
// in a row emptied of its characters is a line end of the text.
class BodyBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit BodyBox(QWidget *parent = nullptr);

protected:
    QMimeData *createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData *source) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    // In an empty line the box writes in the format of the line end before it, which marks a
    // row of a long line: what is written there is plain text.
    void writePlainInEmptyLine();
};

} // namespace core
