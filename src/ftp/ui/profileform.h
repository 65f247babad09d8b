#pragma once

#include "core/screentask.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace ftp {

class newtran;

// Host, user and password for the FTP window, typed or taken from a saved profile.
class profileform : public QDialog {
    Q_OBJECT
public:
    explicit profileform(newtran *owner);

    QComboBox *profile_C;
    QLineEdit *hostname_t;
    QLineEdit *userid_t;
    QLineEdit *password_t;
    QLineEdit *comment_t;
    QPushButton *new_b;
    QPushButton *save;
    QPushButton *delete_b;
    QPushButton *options_t;
    QPushButton *connect_b;
    QPushButton *cancel;

    // Returns once the login has begun; the dialog closes when it and the first listing went well.
    core::ScreenTask<> connect_Click();
    bool connecting() const { return m_connecting; }

public Q_SLOTS:
    void Form_Load();
    void profile_C_Click(int index);
    void new_Click();
    void save_Click();
    void delete_Click();
    void options_Click();
    void cancel_Click();

protected:
    void keyReleaseEvent(QKeyEvent *event) override;
    void reject() override;

private:
    void clearBoxes();
    bool saveProfile();
    newtran *m_owner;
    bool m_connecting = false;
    bool m_cancelled = false; // Cancel pressed while connecting
};

} // namespace ftp
