#include "support/browserpage.h"

#include <QTest>

Browser::Browser(QWebEngineProfile *profile) : QWebEnginePage(profile)
{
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
    return QTest::qWaitFor([&] { return done; }, 30000) ? result : QVariant();
}

bool Browser::open(const QUrl &url)
{
    const int before = loads;
    load(url);
    return QTest::qWaitFor([&] { return loads > before; }, 30000) && lastOk;
}

void Browser::javaScriptAlert(const QUrl &, const QString &msg)
{
    alerts << msg;
}
