/*
 * Keeps a process-wide list of windows that may hold unsent mail, each with a callback telling
 * what it holds now. It turns what they hold into the question asked before the program ends or a
 * backup is restored. Windows join through hold_unsent_work and leave through forget_unsent_work.
 * A QPointer in each entry notices windows destroyed without leaving, and dropGone prunes those
 * entries before the list is changed or read as a whole. may_lose_unsent_mail joins unsent_work,
 * unsent_work_question and the message box into one check.
 */
#include "core/unsentmail.h"

#include "core/prompts.h"

#include <QObject>
#include <QPointer>

#include <utility>
#include <vector>

namespace core {

namespace {
// One registration: window turns null when the object dies, key keeps the raw address for
// matching, and holds is the window's callback.
struct Holder {
    QPointer<QObject> window;
    const QObject *key = nullptr; // still known while the window is being destroyed
    std::function<std::optional<UnsentWork>()> holds;
};

std::vector<Holder> &holders()
{
    static std::vector<Holder> list;
    return list;
}

// Removes entries whose window has been destroyed. It runs first, so a new window given the
// address of a dead one is not matched to the dead one's stale entry.
void dropGone()
{
    std::erase_if(holders(), [](const Holder &h) { return !h.window; });
}
} // namespace

QString unsent_work_name(const UnsentWork &work)
{
    return work.kind == UnsentWork::Kind::Reply ? QStringLiteral("the reply to %1").arg(work.name)
                                                : QStringLiteral("the %1").arg(work.name);
}

void hold_unsent_work(QObject *window, std::function<std::optional<UnsentWork>()> holds)
{
    dropGone();
    for (Holder &h : holders()) {
        if (h.key == window) {
            h.holds = std::move(holds);
            return;
        }
    }
    holders().push_back({window, window, std::move(holds)});
}

void forget_unsent_work(QObject *window)
{
    // Matches by key, because window may already read null for an object being destroyed. Dead
    // entries are pruned in the same pass.
    std::erase_if(holders(), [window](const Holder &h) { return h.key == window || !h.window; });
}

std::optional<UnsentWork> unsent_work_in(const QObject *window)
{
    for (const Holder &h : holders()) {
        // A destroyed window, or one without a callback, counts as holding nothing.
        if (h.key == window && h.window && h.holds)
            return h.holds();
    }
    return std::nullopt;
}

QList<UnsentWork> unsent_work()
{
    dropGone();
    // A copy: telling what it holds may run the event loop, where windows come and go.
    const std::vector<Holder> now = holders();
    QList<UnsentWork> out;
    QStringList named;
    for (const Holder &h : now) {
        if (!h.window || !h.holds)
            continue;
        if (const std::optional<UnsentWork> work = h.holds()) {
            // One mailing's windows may share a title; each reply is a reply of its own.
            const QString name = unsent_work_name(*work);
            // Mails are merged by name, replies never. Two "Message composer" windows each holding
            // a draft give one line; two replies to the same address give two lines.
            if (work->kind == UnsentWork::Kind::Reply || !named.contains(name)) {
                named << name;
                out << *work;
            }
        }
    }
    return out;
}

QString unsent_work_question(const QList<UnsentWork> &work, UnsentMailLoss loss)
{
    const bool end = loss == UnsentMailLoss::ProgramEnd;
    // There are three wordings: one mail, one reply (any single entry that is not a mail), and a
    // list naming each piece. An empty list would take the list form, but may_lose_unsent_mail
    // returns before asking in that case.
    if (work.size() == 1 && work.front().kind == UnsentWork::Kind::Mail)
        return (end ? QStringLiteral("A mail written in the %1 has not been sent. Ending the program throws it away. "
                                     "Go on?\n\n(No leaves that mail as it is, and the program open.)")
                    : QStringLiteral("A mail written in the %1 has not been sent. Restoring a backup ends the program "
                                     "and throws it away. Go on?\n\n(No leaves that mail as it is, and restores "
                                     "nothing.)"))
            .arg(work.front().name);
    if (work.size() == 1)
        return (end ? QStringLiteral("The reply to %1 has not been sent. Ending the program throws it away. Go on?"
                                     "\n\n(No leaves that reply as it is, and the program open.)")
                    : QStringLiteral("The reply to %1 has not been sent. Restoring a backup ends the program and "
                                     "throws it away. Go on?\n\n(No leaves that reply as it is, and restores "
                                     "nothing.)"))
            .arg(work.front().name);
    QStringList lines;
    for (const UnsentWork &w : work)
        lines << (w.kind == UnsentWork::Kind::Mail ? QStringLiteral("- a mail written in the %1").arg(w.name)
                                                   : QStringLiteral("- the reply to %1").arg(w.name));
    return (end ? QStringLiteral("These have been written and not sent:\n%1\n\nEnding the program throws them away. "
                                 "Go on?\n\n(No leaves them as they are, and the program open.)")
                : QStringLiteral("These have been written and not sent:\n%1\n\nRestoring a backup ends the program "
                                 "and throws them away. Go on?\n\n(No leaves them as they are, and restores "
                                 "nothing.)"))
        .arg(lines.join(QLatin1Char('\n')));
}

bool may_lose_unsent_mail(UnsentMailLoss loss)
{
    const QList<UnsentWork> work = unsent_work();
    // When nothing is held, no question is asked and losing the work is allowed.
    if (work.isEmpty())
        return true;
    return msgbox(unsent_work_question(work, loss), MsgButtons::YesNoDefaultNo, {}, MsgIcon::Question) ==
           MsgAnswer::Yes;
}

} // namespace core
