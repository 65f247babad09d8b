#pragma once

#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>

class QWebEngineProfile;

// A browser tab running the page's own scripts, as a visitor's browser does; its
// alerts are written down.
class Browser : public QWebEnginePage {
public:
    explicit Browser(QWebEngineProfile *profile);
    // The script's answer, or an invalid value when none came in time.
    QVariant run(const QString &script);
    // Loads url and waits for it, once any load under way before has ended (a stale end would
    // pass for its own); false when it did not load.
    bool open(const QUrl &url);
    // No load has begun that has not ended.
    bool idle() const { return starts == loads; }

    QStringList alerts;
    int starts = 0;
    int loads = 0;
    bool lastOk = false;

protected:
    void javaScriptAlert(const QUrl &, const QString &msg) override;
};
