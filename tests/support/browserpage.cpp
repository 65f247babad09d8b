#include "support/browserpage.h"

#include <QTest>

namespace {
// A guard against a page or a script that hangs: a busy machine starts the browser's own
// processes and runs them slowly.
constexpr int kGuardMs = 180000;
} // namespace

Browser::Browser(QWebEngineProfile *profile) : QWebEnginePage(profile)
{
    connect(this, &QWebEnginePage::loadStarted, [this] { ++starts; });
    connect(this, &QWebEnginePage::loadFinished, [this](bool ok) {
        ++loads;
        lastOk = ok;
    });
}

QVariant Browser::run(const QString &script)
{
    QVariant result;
    bool done = false;
    runJavaScript(script, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    return QTest::qWaitFor([&] { return done; }, kGuardMs) ? result : QVariant();
}

bool Browser::open(const QUrl &url)
{
    if (!QTest::qWaitFor([this] { return idle(); }, kGuardMs))
        return false;
    const int before = loads;
    load(url);
    return QTest::qWaitFor([&] { return loads > before && idle(); }, kGuardMs) && lastOk;
}

void Browser::javaScriptAlert(const QUrl &, const QString &msg)
{
    alerts << msg;
}
