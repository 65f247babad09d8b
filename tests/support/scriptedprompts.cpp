/*
 * Implements the prompt interface for tests from a queue of typed answers. Each prompt first
 * appends a Shown record, then take() pops the next answer and checks its kind, reporting a gtest
 * failure and answering as cancelled when it is missing or of another kind. File, folder and
 * printer dialogs all go through path(), which records their kind. clear() drops the records, the
 * queued answers and any pending whileOpen hook.
 */
#include "scriptedprompts.h"

#include <gtest/gtest.h>

#include <utility>

template <class T> std::optional<T> ScriptedPrompts::take(const QString &what)
{
    if (m_answers.empty()) {
        ADD_FAILURE() << "no answer queued for " << what.toStdString();
        return std::nullopt;
    }
    Answer a = m_answers.front();
    m_answers.pop_front();
    // A mismatched answer is still consumed, so every later prompt meets the queue shifted by one.
    if (!std::holds_alternative<T>(a)) {
        ADD_FAILURE() << "queued answer is of another kind for " << what.toStdString();
        return std::nullopt;
    }
    return std::get<T>(a);
}

QStringList ScriptedPrompts::messages() const
{
    QStringList list;
    for (const Shown &s : m_shown)
        if (s.kind == QLatin1String("message"))
            list.append(s.text);
    return list;
}

QString ScriptedPrompts::lastMessage() const
{
    const QStringList list = messages();
    return list.isEmpty() ? QString() : list.last();
}

QStringList ScriptedPrompts::titles() const
{
    QStringList list;
    for (const Shown &s : m_shown)
        list.append(s.title);
    return list;
}

void ScriptedPrompts::clear()
{
    m_shown.clear();
    m_inputProposals.clear();
    m_openProposals.clear();
    m_answers.clear();
    m_whileOpen = {};
}

void ScriptedPrompts::whileOpen(const QString &part, std::function<void(core::MsgAnswer &)> fn)
{
    m_whileOpen = {part, std::move(fn)};
}

core::MsgAnswer ScriptedPrompts::message(const QString &text, const QString &title, core::MsgButtons buttons,
                                         core::MsgIcon)
{
    m_shown.push_back({QStringLiteral("message"), text, title, buttons, QColor()});
    core::MsgAnswer answer = core::MsgAnswer::Ok;
    // An OK-only box takes a queued answer only when the front is a message answer, so queued
    // input, path or colour answers wait for their own prompts.
    if (buttons != core::MsgButtons::Ok ||
        (!m_answers.empty() && std::holds_alternative<core::MsgAnswer>(m_answers.front()))) {
        const auto a = take<core::MsgAnswer>(QStringLiteral("message \"%1\"").arg(text));
        // Without a usable answer a Yes/No box returns No and any other box Cancel.
        answer = a ? *a
                 : buttons == core::MsgButtons::YesNo || buttons == core::MsgButtons::YesNoDefaultNo
                     ? core::MsgAnswer::No
                     : core::MsgAnswer::Cancel;
    }
    if (m_whileOpen.second && text.contains(m_whileOpen.first)) {
        // Clearing the hook before calling fn makes it run once, and lets fn set a new hook
        // through whileOpen().
        const auto fn = std::exchange(m_whileOpen, {}).second;
        fn(answer);
    }
    return answer;
}

std::optional<QString> ScriptedPrompts::input(const QString &prompt, const QString &title, const QString &defaultValue)
{
    m_shown.push_back({QStringLiteral("input"), prompt, title, core::MsgButtons::Ok, QColor()});
    m_inputProposals.append(defaultValue);
    const auto a = take<InputAnswer>(QStringLiteral("input \"%1\"").arg(prompt));
    return a ? a->text : std::nullopt;
}

QString ScriptedPrompts::path(const QString &kind, const QString &title)
{
    // The title doubles as the text, so titles() lists dialogs while messages() leaves them out.
    m_shown.push_back({kind, title, title, core::MsgButtons::Ok, QColor()});
    const auto a = take<PathAnswer>(QStringLiteral("%1 dialog \"%2\"").arg(kind, title));
    return a ? a->path : QString();
}

QString ScriptedPrompts::openFile(const QString &title, const QString &dir, const QString &)
{
    m_openProposals << dir;
    return path(QStringLiteral("open"), title);
}

QString ScriptedPrompts::saveFile(const QString &title, const QString &proposed, const QString &)
{
    // A save dialog leaves two records: the proposed name as "save-proposed", then the "save"
    // entry from path().
    m_shown.push_back({QStringLiteral("save-proposed"), proposed, title, core::MsgButtons::Ok, QColor()});
    return path(QStringLiteral("save"), title);
}

QString ScriptedPrompts::folder(const QString &title, const QString &)
{
    return path(QStringLiteral("folder"), title);
}

QColor ScriptedPrompts::colour(const QColor &initial, const QString &title)
{
    m_shown.push_back({QStringLiteral("colour"), title, title, core::MsgButtons::Ok, initial});
    const auto a = take<QColor>(QStringLiteral("colour dialog"));
    return a ? *a : QColor();
}

QString ScriptedPrompts::printer(const QString &title)
{
    return path(QStringLiteral("printer"), title);
}
