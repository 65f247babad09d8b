#pragma once

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

namespace composer {

// The signature picker: chooses the default signature; creates, edits and
// removes signatures through its two dialogs.
class Signature : public QDialog {
    Q_OBJECT
public:
    explicit Signature(QWidget *parent = nullptr);

    QListWidget *List1;
    QLabel *Label2; // the preview
    QPushButton *edit_b;
    QPushButton *remove_b;
    QPushButton *new_b;
    QPushButton *ok_b;
    QPushButton *cancel_b;

    QString selectedTitle() const;
    // The dialogs report back here.
    void addTitle(const QString &title, const QString &text);
    void setPreview(const QString &text);

public Q_SLOTS:
    void List1_Click();
    void edit_b_Click();
    void remove_b_Click();
    void new_b_Click();
    void ok_b_Click();
    void cancel_b_Click();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // chosen: the title OK made the default; "" for Cancel.
    void refreshOpener(const QString &chosen = {});
    void runChild(QDialog *dialog);
    bool m_closing = false;
};

} // namespace composer
