#pragma once

#include "leadsfixture.h"

#include "core/ui/screens.h"

#include <QComboBox>
#include <QPointer>
#include <QWidget>

// Screens through the registry, with a stand-in composer that only records it was asked for.
class RecipientScreensTest : public LeadsTest {
protected:
    void SetUp() override;
    void TearDown() override;

    template <class T> T *form(const QString &name) const { return core::Screens::find<T>(name); }
    template <class W> static W *child(QWidget *form, const char *name)
    {
        W *w = form->findChild<W *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // What a user's choice in a drop-down does: select the entry and report it chosen.
    static void choose(QComboBox *box, const QString &text);
    static void settle(); // runs posted events and deferred deletions
    bool composerAsked() const;
    void writeScreenshot(QWidget *w, const QString &name) const;
};
