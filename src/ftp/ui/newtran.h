#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace ftp {

// The FTP window: local and remote panes, the status log and the connection's buttons.
class newtran : public QWidget {
    Q_OBJECT
public:
    explicit newtran(QWidget *parent = nullptr);
    ~newtran() override;

    // Window state.
    QString flag; // "C" while connected
    int transfer_type = 1;
    QString remote_start_path;
    QList<QByteArray> remote_names; // the server's bytes
    QList<quint32> remote_attributes;
    int remote_folder_index = -1;
    QStringList local_dirs;
    QStringList local_files;
    int local_folder_index = -1;

    QGroupBox *Frame1;
    QComboBox *drv;
    QLineEdit *Text2;
    QTreeWidget *ListView3;
    QTreeWidget *ListView4;
    QGroupBox *Frame2;
    QLineEdit *Text4;
    QTreeWidget *ListView1;
    QTreeWidget *ListView2;
    QPushButton *upload_b;
    QPushButton *download_b;
    QRadioButton *Option1;
    QRadioButton *Option2;
    QListWidget *slist;
    QPushButton *Command15;
    QPushButton *Command18;
    QPushButton *help_b;
    QPushButton *Command19;
    QPushButton *Command17;

    void listadd(const QString &text);
    void start_tran();
    bool list_remote_dir(const QString &path);
    bool change_remote_dir(const QString &path);
    void clear_remote_lists();
    void fillremote();
    QString getremotepath();
    void getlocal(const QString &path);

public Q_SLOTS:
    void Form_Load();
    void Command15_Click();
    void Command17_Click();
    void Command18_Click();
    void Command19_Click();
    void help_b_Click();
    void Option1_Click();
    void Option2_Click();

protected:
    void keyReleaseEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showProfileDialog();
    void setRemoteEnabled(bool on);
    void ensureColumns(QTreeWidget *list, const QString &title);
    void addEntry(QTreeWidget *list, const QString &name, bool folder);
    void disconnectQuietly();
    bool m_loaded = false;
};

} // namespace ftp
