#pragma once

#include "core/autofetch.h"

#include <QHash>
#include <QMainWindow>
#include <functional>

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QTimer;

namespace core {

// The main window: the menu into every screen, the status bar, the child-window
// area, and the automatic fetch.
class menuFrm : public QMainWindow {
    Q_OBJECT
public:
    explicit menuFrm(QWidget *parent = nullptr);
    ~menuFrm() override;

    QTimer *Timer1;
    QMdiArea *mdiArea;
    QLabel *statusPanels[5]; // name, CAPS, NUM, INS, time
    QMenu *composer_mnu;     // never in the menu bar; the composer pops it up

    // A menu item by its name (`fetchmail`, `rst_bkp`, ...); nullptr when unknown.
    QAction *item(const QString &name) const;
    // Screens of later subsystems put their own handler behind an item
    // (`lprint`, the composer items); the item then follows its handler.
    static void setItemHandler(const QString &name, const std::function<void()> &handler);
    AutoFetch &autoFetch() { return m_autoFetch; }

public Q_SLOTS:
    void fetchmail_Click();
    void mauditor_mnu_Click();
    void rst_bkp_Click();
    void mmw_Click();
    void Timer1_Timer();
    void refreshItems(); // enables the items whose screens are there
    void updateClock();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *addItem(QMenu *menu, const QString &name, const QString &caption);
    QMenu *addMenu(QMenu *parent, const QString &name, const QString &caption);
    void buildMenus();
    void buildComposerMenu();
    void buildStatusBar();
    void hostChild(QWidget *w);
    // An item that opens a form: disabled while the form is not registered.
    void opens(const QString &itemName, const QString &form, std::function<void()> action);

    QHash<QString, QAction *> m_items;
    QHash<QString, QString> m_itemForms;
    QHash<QString, QMenu *> m_menus;
    AutoFetch m_autoFetch;
    QTimer *m_clock;
    bool m_insert = true;
    QString m_lastTickError;
    // The fetch window's going gives the pointer back; cut when this window goes first.
    QMetaObject::Connection m_fetchGone;
};

} // namespace core
