#pragma once

#include <QStringList>
#include <QTextBrowser>
#include <QWidget>

namespace core {

// Shows the shipped help pages.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget *parent = nullptr);
    // Opens the page, at the section named anchor when there is one.
    void showPage(const QString &path, const QString &anchor = QString());
    QTextBrowser *browser() const { return m_browser; }
    static void install(); // makes show_help open this window
    // The form names of the screen that asked for help, closest first: the forms
    // around the focus (or the active window), as help_anchor takes them.
    static QStringList askingScreens();

private:
    QTextBrowser *m_browser;
};

} // namespace core
