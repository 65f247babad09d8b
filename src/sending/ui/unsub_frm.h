#pragma once

#include <QDialog>
#include <QStringList>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace sending {

// The Subscription Manager: blocked and subscribed addresses, the unsubscribe
// paragraph, keyword and numbering, and whether requests are honoured.
class unsub_frm : public QDialog {
    Q_OBJECT
public:
    explicit unsub_frm(QWidget *parent = nullptr);

    QGroupBox *Frame1;
    QLabel *Label1;
    QListWidget *sub_li;
    QPushButton *block_b;
    QPushButton *unblock_b;
    QLabel *Label2;
    QListWidget *unsub_li;
    QListWidget *sub_lih;
    QLabel *Label6;
    QPushButton *Configure_b;
    QGroupBox *format_f;
    QLabel *Label3;
    QComboBox *msgtype_C;
    QPlainTextEdit *unsub_text_t;
    QLabel *Label4;
    QLineEdit *unsub_keyword_t;
    QComboBox *noformat_c;
    QLabel *Label7;
    QLabel *Label5;
    QComboBox *lstFontName;
    QComboBox *lstFontSize;
    QCheckBox *enable_unsubscribe;
    QPushButton *Save_b;
    QPushButton *Command1;
    QPushButton *help_b;

    // The template of the type last chosen; none until a type is chosen.
    const std::optional<QString> &chosenTemplate() const { return m_chosenTemplate; }
    qint64 carriedCounter() const { return m_carried; }

public Q_SLOTS:
    void block_b_Click();
    void unblock_b_Click();
    void msgtype_C_Click();
    void Save_b_Click();
    void Configure_b_Click();
    void help_b_Click();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void load();
    QStringList listItems(QListWidget *list) const;

    QStringList m_blockedAtOpen;
    qint64 m_requestsAtOpen = 0; // the intake's request mark when the lists were read
    std::optional<QString> m_chosenTemplate;
    qint64 m_carried = 300;
    bool m_placed = false;
};

// The removal-confirmation mail the intake sends to an unsubscribed address.
class unsubconfirm_frm : public QDialog {
    Q_OBJECT
public:
    explicit unsubconfirm_frm(QWidget *parent = nullptr);

    QGroupBox *Configure;
    QGroupBox *Subject_fr;
    QLineEdit *subject_t;
    QGroupBox *Content_fr;
    QPlainTextEdit *content_t;
    QCheckBox *addquery_ch;
    QLabel *Label1;
    QComboBox *signature_c;
    QPushButton *update_b;
    QPushButton *Close_b;

public Q_SLOTS:
    void update_b_Click();
};

// The Subscription Manager's own help panel.
class unsub_help_frm : public QDialog {
    Q_OBJECT
public:
    explicit unsub_help_frm(QWidget *parent = nullptr);
    QLabel *Label1;
    QLabel *Label2;
    QLabel *Label3;
    QPushButton *close_b;
};

} // namespace sending
