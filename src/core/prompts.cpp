/*
 * Routes every message box, input box and dialog through one forwarding object that counts the
 * prompts now waiting, then hands each call to the installed Prompts implementation or, while none
 * is installed, to a fallback that writes to stderr and answers with defaults. instance() always
 * returns that forwarder, and install() only swaps the pointer it looks up on each call, so a new
 * installation takes effect on the next prompt, even through a reference taken earlier.
 * question_open reads the forwarder's count. msgbox and inputbox give an empty title the program's
 * title before forwarding.
 */
#include "core/prompts.h"

#include <QTextStream>

#include <atomic>

namespace core {

namespace {
// Used until a screen layer installs real dialogs: writes to stderr and takes the default.
class DefaultPrompts : public Prompts {
public:
    // Each button set gets the answer its default button would give: Yes for YesNo and
    // YesNoCancel, No for YesNoDefaultNo, Cancel for RetryCancel, and Ok for Ok and OkCancel.
    MsgAnswer message(const QString &text, const QString &title, MsgButtons buttons, MsgIcon) override
    {
        QTextStream(stderr) << title << ": " << text << Qt::endl;
        switch (buttons) {
        case MsgButtons::YesNo:
        case MsgButtons::YesNoCancel:
            return MsgAnswer::Yes;
        case MsgButtons::YesNoDefaultNo:
            return MsgAnswer::No;
        case MsgButtons::RetryCancel:
            return MsgAnswer::Cancel;
        default:
            return MsgAnswer::Ok;
        }
    }
    // Returns the default rather than std::nullopt, so a caller sees the box accepted, not
    // cancelled.
    std::optional<QString> input(const QString &, const QString &, const QString &defaultValue) override
    {
        return defaultValue;
    }
    // These give "" (and colour an invalid QColor), which the interface reads as cancelled.
    QString openFile(const QString &, const QString &, const QString &) override { return {}; }
    QString saveFile(const QString &, const QString &, const QString &) override { return {}; }
    QString folder(const QString &, const QString &) override { return {}; }
    QColor colour(const QColor &, const QString &) override { return {}; }
    QString printer(const QString &) override { return {}; }
};

// A reference to the static pointer, so install() can assign through it; it starts as nullptr and
// owns nothing.
Prompts *&current()
{
    static Prompts *p = nullptr;
    return p;
}

// Counts prompts waiting at once: a prompt asked while another waits brings it to 2.
std::atomic<int> &asking()
{
    static std::atomic<int> n = 0;
    return n;
}

// Looked up on each call, so installing or restoring nullptr between prompts changes which one
// answers.
Prompts &installed()
{
    static DefaultPrompts fallback;
    return current() ? *current() : fallback;
}

// Every prompt goes through here, whichever is installed: while one waits for its answer, the
// code that asked waits in it.
class Asking final : public Prompts {
    // Counts up on construction and down on destruction, also when the installed prompt throws;
    // copying is deleted so one prompt can never count down twice.
    struct Open {
        Open() { ++asking(); }
        ~Open() { --asking(); }
        Open(const Open &) = delete;
        Open &operator=(const Open &) = delete;
    };

public:
    MsgAnswer message(const QString &text, const QString &title, MsgButtons buttons, MsgIcon icon) override
    {
        const Open open;
        return installed().message(text, title, buttons, icon);
    }
    std::optional<QString> input(const QString &prompt, const QString &title, const QString &defaultValue) override
    {
        const Open open;
        return installed().input(prompt, title, defaultValue);
    }
    QString openFile(const QString &title, const QString &dir, const QString &filter) override
    {
        const Open open;
        return installed().openFile(title, dir, filter);
    }
    QString saveFile(const QString &title, const QString &proposed, const QString &filter) override
    {
        const Open open;
        return installed().saveFile(title, proposed, filter);
    }
    QString folder(const QString &title, const QString &dir) override
    {
        const Open open;
        return installed().folder(title, dir);
    }
    QColor colour(const QColor &initial, const QString &title) override
    {
        const Open open;
        return installed().colour(initial, title);
    }
    QString printer(const QString &title) override
    {
        const Open open;
        return installed().printer(title);
    }
    // An installed implementation without its own printJob reaches Prompts::printJob, which asks
    // its printer() without counting a second time.
    std::optional<PrintJob> printJob(const QString &title, int pageCount) override
    {
        const Open open;
        return installed().printJob(title, pageCount);
    }
};
} // namespace

// pageCount is not used: the job keeps one copy and pages 0 to 0, the whole document, and an empty
// printer name means cancelled.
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
    static Asking forward;
    return forward;
}

void Prompts::install(Prompts *prompts)
{
    current() = prompts;
}

bool question_open()
{
    return asking() > 0;
}

QString program_title()
{
    return QStringLiteral("Lumenquill Wizard");
}

MsgAnswer msgbox(const QString &text, MsgButtons buttons, const QString &title, MsgIcon icon)
{
    // For example msgbox("Saved") shows the title "Lumenquill Wizard" with an Ok button.
    return Prompts::instance().message(text, title.isEmpty() ? program_title() : title, buttons, icon);
}

std::optional<QString> inputbox(const QString &prompt, const QString &title, const QString &defaultValue)
{
    return Prompts::instance().input(prompt, title.isEmpty() ? program_title() : title, defaultValue);
}

} // namespace core
