#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace dbmanager {

class tempmsg_frm;

// Export step 3: the target file, create or append, and the export itself.
class export_frm3 : public QWidget {
    Q_OBJECT
public:
    explicit export_frm3(QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;
    QLineEdit *filename_t = nullptr;
    QPushButton *save_b = nullptr;
    QRadioButton *replace_o = nullptr;
    QRadioButton *append_o = nullptr;
    QLabel *note1 = nullptr;
    QLabel *note2 = nullptr;
    QPushButton *previous_b = nullptr;
    QPushButton *export_b = nullptr;
    QPushButton *next_b = nullptr; // "&Cancel"
    QPushButton *help_b = nullptr;
    tempmsg_frm *waitBox() const { return m_wait; }

    static QString saveFilter(int fileType);
    // The path with the file type's extension added when it has none: the name the
    // save dialog gives the box, and the name a typed one is exported under.
    static QString with_extension(const QString &path, int fileType);

public Q_SLOTS:
    void save();
    void exportFile();
    void previous();
    void cancel();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void closeWizard();
    tempmsg_frm *m_wait = nullptr;
    bool m_closing = false;
};

} // namespace dbmanager
