#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

// What a browser posts for the page's form, in document order: hidden inputs as
// written, text controls from typed, ticked check boxes and radio buttons, chosen
// options ("name=value" in chosen).
QByteArray formPost(const QString &page, const QHash<QString, QString> &typed, const QStringList &chosen);
