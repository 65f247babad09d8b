#pragma once

#include <QColor>
#include <QString>
#include <optional>

namespace core {

// YesNoDefaultNo: Yes and No with No under Enter, for a question whose Yes throws work away.
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, YesNoDefaultNo };
enum class MsgIcon { None, Information, Question, Warning, Critical };
enum class MsgAnswer { Ok, Cancel, Yes, No, Retry };

// What the print dialog chose: the printer (or an output file), copies, and the
// pages (1-based; 0 = from the first / to the last).
struct PrintJob {
    QString printer;
    int copies = 1;
    int fromPage = 0;
    int toPage = 0;
};

// Every message box, input box and file/folder/colour/print dialog goes through
// here, so screens run headless in tests with a scripted stand-in.
class Prompts {
public:
    virtual ~Prompts() = default;

    virtual MsgAnswer message(const QString &text, const QString &title, MsgButtons buttons, MsgIcon icon) = 0;
    // std::nullopt when the user cancels.
    virtual std::optional<QString> input(const QString &prompt, const QString &title, const QString &defaultValue) = 0;
    // "" when cancelled.
    virtual QString openFile(const QString &title, const QString &dir, const QString &filter) = 0;
    virtual QString saveFile(const QString &title, const QString &proposed, const QString &filter) = 0;
    virtual QString folder(const QString &title, const QString &dir) = 0;
    // Invalid colour when cancelled.
    virtual QColor colour(const QColor &initial, const QString &title) = 0;
    // The print dialog: the chosen printer's name, "" when cancelled.
    virtual QString printer(const QString &title) = 0;
    // The print dialog for a document of pageCount pages, with copies and a page
    // range; std::nullopt when cancelled. By default the printer dialog above.
    virtual std::optional<PrintJob> printJob(const QString &title, int pageCount);

    static Prompts &instance();
    // Not owning; nullptr restores the default, which answers as a user pressing Enter.
    static void install(Prompts *prompts);
};

// True while a prompt waits for its answer: the code that asked waits in it.
bool question_open();

QString program_title(); // "Lumenquill Wizard"

// MsgBox: a title of "" carries the program's title.
MsgAnswer msgbox(const QString &text, MsgButtons buttons = MsgButtons::Ok, const QString &title = {},
                 MsgIcon icon = MsgIcon::None);
std::optional<QString> inputbox(const QString &prompt, const QString &title = {}, const QString &defaultValue = {});

} // namespace core
