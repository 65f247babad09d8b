#include "platform/ui/htmledit/pagescript.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <memory>
#include <utility>

namespace platform {

bool evaluate_in_page(QWebEnginePage *page, const QString &script, int timeoutMs, QVariant *answer)
{
    // Shared with the callback, which may come after this function has given up.
    auto state = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
    QEventLoop loop;
    QPointer<QEventLoop> guard(&loop);
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [state, guard](const QVariant &v) {
        state->first = true;
        state->second = v;
        if (guard)
            guard->quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    while (!state->first && timer.isActive())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (answer)
        *answer = state->second;
    return state->first;
}

} // namespace platform
