#pragma once

#include "core/prompts.h"

#include <QString>

namespace accounts {

// What an account operation did: done, refused with a message (and the box to
// focus), or ignored without a word. Screens show it; tests read it.
struct Outcome {
    enum class Status { Done, Refused, Ignored };

    Status status = Status::Done;
    QString message;
    core::MsgIcon icon = core::MsgIcon::None;
    QString focus; // objectName of the box that takes the focus; "" leaves it where it is

    bool done() const { return status == Status::Done; }
    bool refused() const { return status == Status::Refused; }

    static Outcome ok() { return {}; }
    static Outcome ignored() { return {Status::Ignored, {}, core::MsgIcon::None, {}}; }
    static Outcome refuse(const QString &message, const QString &focus = {}, core::MsgIcon icon = core::MsgIcon::None)
    {
        return {Status::Refused, message, icon, focus};
    }
};

// The refusal's message box (OK only, the program's title); nothing otherwise.
void show_refusal(const Outcome &outcome);

} // namespace accounts
