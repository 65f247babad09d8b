#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// A user's typing and clicks on a shown form, found by the names the registry and the
// controls carry (gtest failures when either is missing).
void fill_box(const QString &form, const QString &box, const QString &text);
// Each box named with its text.
void fill_boxes(const QString &form, const QList<QPair<QString, QString>> &boxes);
void press_button(const QString &form, const QString &button);

// The first-run set-up's pages from the first to the last, as a user fills them: the
// administrator Ann of Acme, the accounts (query, address's name, domain, extension), the
// backup folder; the last page's Next.
void complete_first_run_setup(const QList<QStringList> &accounts, const QString &backupFolder);
