#pragma once

#include <QString>
#include <QWebEngineView>
#include <optional>
#include <utility>

class QWebEnginePage;
class QWebEngineProfile;

namespace formdesign {

// A read-only view of a page: its scripts do not run, nothing is fetched from the
// network, links and forms go nowhere; pictures from the local disk are shown.
class PagePreview : public QWebEngineView {
    Q_OBJECT
public:
    explicit PagePreview(QWidget *parent = nullptr);
    ~PagePreview() override;

    // The text as a page whose relative references resolve beside baseFile. A
    // page too large to hand over whole goes through a file in the work folder,
    // written in the page's encoding.
    void showText(const QString &html, const QString &baseFile, bool utf8 = true);
    void showFile(const QString &path);
    int loadsFinished() const { return m_loads; }
    // The text of the page last handed to the engine by showText.
    const QString &shownText() const { return m_shown; }

private:
    void loadFile(const QString &path);

    QWebEngineProfile *m_profile = nullptr;
    QWebEnginePage *m_page = nullptr;
    QString m_shown;
    int m_loads = 0;
    bool m_loading = false;
    // A page asked for while another still loads waits for it: a second load
    // started mid-way is otherwise lost.
    struct Pending {
        QString html;
        QString base;
        bool utf8 = true;
    };
    std::optional<Pending> m_pending;
};

} // namespace formdesign
