#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QCheckBox;
class QLabel;
class QPushButton;

namespace core {

// The tip-of-the-day dialog: one tip at a time from the tips file, Next Tip, and
// the user's choice of showing tips at start-up.
class TipDialog : public QDialog {
    Q_OBJECT
public:
    TipDialog(const QStringList &tips, int first, QWidget *parent = nullptr);

    QLabel *tip_l;
    QCheckBox *showtips_ch;
    QPushButton *nexttip_b;
    QPushButton *close_b;
    int current() const { return m_index; }

public Q_SLOTS:
    void nextTip();

protected:
    void done(int result) override;

private:
    void showTip();
    QStringList m_tips;
    int m_index;
};

// The component the splash carries: set the tips file, read the start-up choice,
// show the dialog.
class TipOfTheDay : public QObject {
    Q_OBJECT
public:
    explicit TipOfTheDay(QObject *parent = nullptr);

    void setTipFile(const QString &path);
    QString tipFile() const { return m_file; }
    bool showAtStartup() const;
    static void setShowAtStartup(bool show);
    // Modeless, over the active window; the last one shown (tests).
    void showTips();
    static TipDialog *lastDialog();

    // One tip per line; blank lines and lines starting with "#" are skipped.
    static QStringList readTips(const QString &path);

private:
    QString m_file;
};

} // namespace core
