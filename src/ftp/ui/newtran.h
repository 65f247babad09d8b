#pragma once

#include "core/screentask.h"
#include "platform/ftpclient.h"

#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace core {
enum class MsgIcon;
}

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
    QStringList local_dirs;
    QStringList local_files;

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

    // Remote pane buttons.
    QPushButton *Command11; // Chgdir
    QPushButton *Command3;  // Mkdir
    QPushButton *Command4;  // Rename folder
    QPushButton *Command7;  // Deldir
    QPushButton *Command21; // Rename file
    QPushButton *Command5;  // Del
    QPushButton *Command6;  // Refresh
    // Local pane buttons.
    QPushButton *Command12; // Chgdir
    QPushButton *Command10; // Mkdir
    QPushButton *Command9;  // Rename folder
    QPushButton *Command14; // Deldir
    QPushButton *Command20; // Rename file
    QPushButton *Command8;  // Del
    QPushButton *Command13; // Refresh
    QLabel *progress_l;     // bytes of the current file, files done

    // The name dialog: the name trimmed, "**" when the name check refuses it, "***" when cancelled.
    QString getname(const QString &prompt, const QString &caption, const QString &proposed);
    bool transferring() const { return m_transferring; }
    // The folder a transfer stages its files in.
    static QString staging_folder();

    void listadd(const QString &text);
    // The login and the first listing; the window is connected (flag "C") once it has ended.
    core::ScreenTask<> start_tran();
    core::ScreenTask<bool> list_remote_dir(QString path);
    core::ScreenTask<bool> change_remote_dir(QString path);
    void clear_remote_lists();
    void fillremote();
    QString getremotepath();
    void getlocal(const QString &path);

    // The remote pane's and the transfers' buttons: they return once their server work has
    // begun, and go on from the main loop as it ends.
    core::ScreenTask<> upload_b_Click();
    core::ScreenTask<> download_b_Click();
    core::ScreenTask<> Command11_Click();
    core::ScreenTask<> Command3_Click();
    core::ScreenTask<> Command4_Click();
    core::ScreenTask<> Command7_Click();
    core::ScreenTask<> Command21_Click();
    core::ScreenTask<> Command5_Click();
    core::ScreenTask<> Command6_Click();
    core::ScreenTask<> Text4_Enter(); // goes to the folder typed into the remote path box

public Q_SLOTS:
    void Form_Load();
    void Command15_Click();
    void Command17_Click();
    void Command18_Click();
    void Command19_Click();
    void help_b_Click();
    void Option1_Click();
    void Option2_Click();
    void Command12_Click();
    void Command10_Click();
    void Command9_Click();
    void Command14_Click();
    void Command20_Click();
    void Command8_Click();
    void Command13_Click();
    void drv_Change();
    void fill_drives();

protected:
    void keyReleaseEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showProfileDialog();
    void takeKeyboard();
    void setRemoteEnabled(bool on);
    void ensureColumns(QTreeWidget *list, const QString &title);
    void addEntry(QTreeWidget *list, const QString &name, bool folder);
    QIcon m_folderIcon;
    QIcon m_fileIcon;
    void disconnectQuietly();
    bool m_loaded = false;
    // Disconnect, Exit or the close box while a transfer or a listing runs: it is
    // stopped now and *after set; the action follows once the work has wound up.
    bool stopRunningWork(bool *after);
    bool stopAsked() const { return m_exitAfter || m_disconnectAfter || m_closeAfter; }
    void runDeferredAction();
    // The folder shown belongs to this login (host and user); another one starts in
    // its own login folder.
    QString m_remoteAccount;
    // During a transfer status lines reach the list a few times a second, not one by one.
    void flushStatus();
    QStringList m_pendingStatus;

    // Remote pane.
    void beginRemote();
    void endRemote();
    core::ScreenTask<> refreshRemote();
    core::ScreenTask<bool> remoteReconnect(QString abortLine);
    // Goes to a folder as Chgdir does; false when the server refused it.
    core::ScreenTask<bool> goToRemotePath(QString path);
    // A folder typed into the path box and not gone to yet is gone to before
    // anything is made there; false (with the abort line) when it cannot be.
    core::ScreenTask<bool> goToTypedRemotePath(QString abortLine);
    bool m_remotePathTyped = false;
    bool m_changeRefused = false;
    // Session calls made off the screen thread; the window goes on once they have ended.
    // work uses the session and the caller's locals, nothing of the window.
    core::Aside remote(std::function<void()> work);
    // The login, the certificate question put to the user on the way.
    core::ScreenTask<bool> login();
    // Runs the remote pane's server work (a command, a listing, a new login) with the
    // window usable: only Disconnect, Exit and the close box act meanwhile, and they
    // stop it. Inside a transfer, which has set the window up already, it just runs.
    core::ScreenTask<bool> remoteWork(std::function<bool()> work);
    bool m_remoteWork = false;
    // Lists the session's folder as remote work, its progress shown.
    core::ScreenTask<std::optional<platform::FtpListing>> listRemote();
    bool m_listingStopped = false; // the last listing or folder change was stopped by the user
    // After a remote command failed: "Stopped by the user" when it was stopped, else
    // the lines given.
    void remoteFailed(const QStringList &lines);
    enum class NameAnswer { Name, Cancelled, Refused };
    QString askRemoteName(const QString &prompt, const QString &proposed, bool *ended, bool mkdir);
    QByteArray rawNameOf(const QTreeWidgetItem *item) const;
    QList<QTreeWidgetItem *> selectedInOrder(QTreeWidget *list) const;
    // The server's own bytes and the shown text of each entry, in the same order.
    void namesOf(const QList<QTreeWidgetItem *> &items, QList<QByteArray> *raw, QStringList *names) const;
    // "Do you want to delete <name> <kind>?", Yes/No, with the arrow over any wait cursor.
    static bool confirmDelete(const QString &name, const QString &kind, const QString &title, core::MsgIcon icon);
    // Local pane.
    QString askLocalName(const QString &prompt, const QString &proposed, bool mkdir, bool *ended);
    void navigateLocal(const QString &entry);
    QString driveRoot() const;
    void openStartupFolder();
    // Transfers.
    void beginTransfer(int files);
    void endTransfer();
    core::ScreenTask<bool> transferReconnect(int *attempts);
    static QStringList failedLines(const QString &reason, bool stopped);
    void transferFailed(const QString &reason, bool stopped);
    void updateProgress();
    bool m_transferring = false;
    bool m_exitAfter = false;
    bool m_disconnectAfter = false;
    bool m_closeAfter = false;
    int m_filesDone = 0;
    int m_filesTotal = 0;
    QString m_currentFile;
    qint64 m_currentSize = -1; // -1: not known
};

} // namespace ftp
