#pragma once

#include <QTextBrowser>
#include <QWidget>

namespace core {

// Shows the shipped help pages.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget *parent = nullptr);
    void showPage(const QString &path);
    static void install(); // makes show_help open this window

private:
    QTextBrowser *m_browser;
};

} // namespace core
