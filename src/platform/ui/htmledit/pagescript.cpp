#include "platform/ui/htmledit/pagescript.h"

#include "platform/screenwait.h"

#include <QWebEnginePage>
#include <QWebEngineScript>
#include <memory>

namespace platform {

bool evaluate_in_page(QWebEnginePage *page, const QString &script, int timeoutMs, QVariant *answer)
{
    // Shared with the callback, which may come after this function has given up.
    struct State {
        platform::ScreenWait wait;
        QVariant value;
    };
    auto state = std::make_shared<State>();
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [state](const QVariant &v) {
        state->value = v;
        state->wait.finish();
    });
    // The answer comes as an event: once the program is ending it cannot come, and
    // the wait gives up.
    const bool answered = state->wait.wait(QEventLoop::ExcludeUserInputEvents, timeoutMs);
    if (answer)
        *answer = answered ? state->value : QVariant();
    return answered;
}

} // namespace platform
