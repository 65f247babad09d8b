#include "core/prompts.h"

#include <QTextStream>

namespace core {

namespace {
// Used until a screen layer installs real dialogs: writes to stderr and takes the default.
class DefaultPrompts : public Prompts {
public:
    MsgAnswer message(const QString &text, const QString &title, MsgButtons buttons, MsgIcon) override
    {
        QTextStream(stderr) << title << ": " << text << Qt::endl;
        switch (buttons) {
        case MsgButtons::YesNo:
        case MsgButtons::YesNoCancel:
            return MsgAnswer::Yes;
        case MsgButtons::RetryCancel:
            return MsgAnswer::Cancel;
        default:
            return MsgAnswer::Ok;
        }
    }
    std::optional<QString> input(const QString &, const QString &, const QString &defaultValue) override
    {
        return defaultValue;
    }
    QString openFile(const QString &, const QString &, const QString &) override { return {}; }
    QString saveFile(const QString &, const QString &, const QString &) override { return {}; }
    QString folder(const QString &, const QString &) override { return {}; }
    QColor colour(const QColor &, const QString &) override { return {}; }
    QString printer(const QString &) override { return {}; }
};

Prompts *&current()
{
    static Prompts *p = nullptr;
    return p;
}
} // namespace

std::optional<PrintJob> Prompts::printJob(const QString &title, int)
{
    const QString chosen = printer(title);
    if (chosen.isEmpty())
        return std::nullopt;
    PrintJob job;
    job.printer = chosen;
    return job;
}

Prompts &Prompts::instance()
{
    static DefaultPrompts fallback;
    return current() ? *current() : fallback;
}

void Prompts::install(Prompts *prompts)
{
    current() = prompts;
}

QString program_title()
{
    return QStringLiteral("Lumenquill Wizard");
}

MsgAnswer msgbox(const QString &text, MsgButtons buttons, const QString &title, MsgIcon icon)
{
    return Prompts::instance().message(text, title.isEmpty() ? program_title() : title, buttons, icon);
}

std::optional<QString> inputbox(const QString &prompt, const QString &title, const QString &defaultValue)
{
    return Prompts::instance().input(prompt, title.isEmpty() ? program_title() : title, defaultValue);
}

} // namespace core
