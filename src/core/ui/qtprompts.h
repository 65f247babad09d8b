/*
 * Declares the Qt implementation of the Prompts interface. Each override runs a dialog and turns
 * its result into the plain value Prompts returns: an answer, text, a path, a colour or a print
 * job.
 */
#pragma once

#include "core/prompts.h"

namespace core {

// The real dialogs, shown over the active window.
class QtPrompts : public Prompts {
public:
    MsgAnswer message(const QString &text, const QString &title, MsgButtons buttons, MsgIcon icon) override;
    std::optional<QString> input(const QString &prompt, const QString &title, const QString &defaultValue) override;
    QString openFile(const QString &title, const QString &dir, const QString &filter) override;
    QString saveFile(const QString &title, const QString &proposed, const QString &filter) override;
    QString folder(const QString &title, const QString &dir) override;
    QColor colour(const QColor &initial, const QString &title) override;
    QString printer(const QString &title) override;
    // pageCount bounds the page range offered; nullopt means the dialog was cancelled.
    std::optional<PrintJob> printJob(const QString &title, int pageCount) override;
};

} // namespace core
