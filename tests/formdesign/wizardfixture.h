#pragma once

#include "support/modal.h"
#include "support/testhome.h"

#include "core/ui/screens.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPushButton>
#include <QStringList>
#include <QTest>

// The wizard's windows registered in a fresh program folder, the browser seam
// catching the previews.
class WizardTest : public TestHome {
protected:
    void SetUp() override;
    void TearDown() override;

    // One account row: id, query name, address.
    void addAccount(int id, const QString &query, const QString &email);
    template <class T> T *screen(const QString &name) const { return core::Screens::find<T>(name); }
    // Shows a window by name as its opener would.
    template <class T> T *open(const QString &name)
    {
        core::Screens::show(name);
        T *w = screen<T>(name);
        if (w) {
            w->activateWindow(); // focus and shortcuts work in the active window
            [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(w);
        }
        return w;
    }
    static void click(QPushButton *b) { QTest::mouseClick(b, Qt::LeftButton); }
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // A template form "contact" of account 3 ("Sales") with one text box, "First Name":
    // what the end page needs to save and publish.
    void storeOneFieldForm();
    // Names of the wizard windows that are loaded now.
    QStringList loadedSteps() const;
    qint64 count(const QString &table) const;
    // The table's rows, every column joined, in rowid order: compares "unchanged".
    QStringList dump(const QString &table) const;

    QStringList openedUrls;
};
