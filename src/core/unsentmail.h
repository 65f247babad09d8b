#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QObject;

namespace core {

// What a window holds that the user wrote and has not sent.
struct UnsentWork {
    enum class Kind { Mail, Reply };
    Kind kind = Kind::Mail;
    // How the user knows it: a mail by the window's title ("Message composer"), a reply by the
    // address it answers.
    QString name;
};
// "the Message composer", "the reply to a@b.com".
QString unsent_work_name(const UnsentWork &work);

// Every window that may hold such work takes part here for as long as it lives, shown,
// minimised or hidden alike: holds tells what it holds now (nullopt: nothing the user would
// lose). Windows of other subsystems register; this side knows none of them. A window
// registered again replaces what it told before.
void hold_unsent_work(QObject *window, std::function<std::optional<UnsentWork>()> holds);
// The window takes no part from now on (it is going).
void forget_unsent_work(QObject *window);
// What one window holds now; nullopt when nothing or when it does not take part.
std::optional<UnsentWork> unsent_work_in(const QObject *window);
// What every window holds now, in the order they registered.
QList<UnsentWork> unsent_work();

// What would throw that work away.
enum class UnsentMailLoss { ProgramEnd, Restore };
// The question naming every piece of work, for the way it would be lost.
QString unsent_work_question(const QList<UnsentWork> &work, UnsentMailLoss loss);
// Names what is held and asks whether to go on (No under Enter); true when nothing is held or
// the user goes on.
bool may_lose_unsent_mail(UnsentMailLoss loss);

} // namespace core
