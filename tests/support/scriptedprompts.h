#pragma once

#include "core/prompts.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <variant>

// Records every prompt shown and answers with what the test queued, in order.
// A message box with only OK needs no queued answer; any other prompt without
// one fails the test.
class ScriptedPrompts : public core::Prompts {
public:
    struct Shown {
        QString kind; // "message", "input", "open", "save", "folder", "colour", "printer"
        QString text;
        QString title;
        core::MsgButtons buttons = core::MsgButtons::Ok;
        QColor initialColour; // the colour a colour dialog opened on (invalid: none)
    };

    void answer(core::MsgAnswer a) { m_answers.emplace_back(a); }
    void answerInput(const std::optional<QString> &text) { m_answers.emplace_back(InputAnswer{text}); }
    void answerPath(const QString &path) { m_answers.emplace_back(PathAnswer{path}); } // "" = cancel
    void answerColour(const QColor &c) { m_answers.emplace_back(c); }
    // Runs fn once, while the next message box whose text holds part is open and has its
    // answer: what lands meanwhile is taken up there, as the box's loop would. fn may put
    // another answer in its place.
    void whileOpen(const QString &part, std::function<void(core::MsgAnswer &)> fn);

    const std::vector<Shown> &shown() const { return m_shown; }
    QStringList messages() const; // texts of the message boxes, in order
    QString lastMessage() const;
    QStringList titles() const;
    // The texts the input boxes proposed, in order.
    const QStringList &inputProposals() const { return m_inputProposals; }
    // What the open dialogs proposed (a file or a folder), in order.
    const QStringList &openProposals() const { return m_openProposals; }
    bool pending() const { return !m_answers.empty(); }
    void clear();

    core::MsgAnswer message(const QString &text, const QString &title, core::MsgButtons buttons,
                            core::MsgIcon icon) override;
    std::optional<QString> input(const QString &prompt, const QString &title, const QString &defaultValue) override;
    QString openFile(const QString &title, const QString &dir, const QString &filter) override;
    QString saveFile(const QString &title, const QString &proposed, const QString &filter) override;
    QString folder(const QString &title, const QString &dir) override;
    QColor colour(const QColor &initial, const QString &title) override;
    QString printer(const QString &title) override;

private:
    struct InputAnswer {
        std::optional<QString> text;
    };
    struct PathAnswer {
        QString path;
    };
    using Answer = std::variant<core::MsgAnswer, InputAnswer, PathAnswer, QColor>;
    template <class T> std::optional<T> take(const QString &what);
    QString path(const QString &kind, const QString &title);

    std::deque<Answer> m_answers;
    std::vector<Shown> m_shown;
    QStringList m_inputProposals;
    QStringList m_openProposals;
    std::pair<QString, std::function<void(core::MsgAnswer &)>> m_whileOpen;
};
