#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace core {

// The setup's last page: takes the backup folder, prepares it, makes every
// account's mail table, marks the setup finished and starts the program again.
class backup_frm : public QWidget {
    Q_OBJECT
public:
    explicit backup_frm(QWidget *parent = nullptr);

    QLabel *Label1;
    QLineEdit *Folder_t;
    QPushButton *browserforfolders;
    QPushButton *back_b;
    QPushButton *next_b;
    QPushButton *help_b;

    // The folder browser opened on start; "" when cancelled.
    QString BrowseForFolder(const QString &start);

public Q_SLOTS:
    void browserforfolders_Click();
    void next_b_Click();
    void back_b_Click();
};

// The exit backup: asks where to save the database copy, copies it, then copies
// the page templates and saved forms into the backup folder's html.
void backup_on_exit();

} // namespace core
