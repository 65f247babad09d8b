#include "core/unsentmail.h"

#include "core/prompts.h"

#include <utility>
#include <vector>

namespace core {

namespace {
std::vector<std::pair<QString, std::function<QStringList()>>> &tellers()
{
    static std::vector<std::pair<QString, std::function<QStringList()>>> list;
    return list;
}
} // namespace

void add_unsent_mail_teller(const QString &name, std::function<QStringList()> windows)
{
    for (auto &known : tellers()) {
        if (known.first == name) {
            known.second = std::move(windows);
            return;
        }
    }
    tellers().emplace_back(name, std::move(windows));
}

QStringList windows_of_unsent_mail()
{
    QStringList out;
    for (const auto &teller : tellers())
        out << teller.second();
    out.removeDuplicates();
    return out;
}

bool may_lose_unsent_mail(UnsentMailLoss loss)
{
    const QStringList where = windows_of_unsent_mail();
    if (where.isEmpty())
        return true;
    const QString text =
        loss == UnsentMailLoss::ProgramEnd
            ? QStringLiteral("A mail written in the %1 has not been sent. Ending the program throws it away. Go "
                             "on?\n\n(No leaves that mail as it is, and the program open.)")
            : QStringLiteral("A mail written in the %1 has not been sent. Restoring a backup ends the program and "
                             "throws it away. Go on?\n\n(No leaves that mail as it is, and restores nothing.)");
    return msgbox(text.arg(where.join(QStringLiteral(" and the "))), MsgButtons::YesNoDefaultNo, {},
                  MsgIcon::Question) == MsgAnswer::Yes;
}

} // namespace core
