#pragma once

#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace formpublish {

// The form publisher: makes the saved page ready for the web host and hands its
// folder to the FTP window.
class finish02 : public QWidget {
    Q_OBJECT
public:
    explicit finish02(QWidget *parent = nullptr);
    static QString formName() { return QStringLiteral("finish02"); }

    QLabel *note = nullptr;
    QComboBox *hosttype_c = nullptr;
    QComboBox *email_C = nullptr;
    QGroupBox *frame = nullptr;
    QPushButton *subject_b = nullptr;
    QPushButton *acknow_b = nullptr;
    QPushButton *generate_b = nullptr;
    QPushButton *publish_b = nullptr;
    QPushButton *cancel_b = nullptr;
    QPushButton *help_b = nullptr;

public Q_SLOTS:
    void acknow_b_Click();
    void subject_b_Click();
    void generate_b_Click();
    void publish_b_Click();
    void cancel_b_Click();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void hostTypeChosen();
    bool m_placed = false;
};

} // namespace formpublish
