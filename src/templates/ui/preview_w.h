#pragma once

#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWebEngineView;

namespace templates {

// The template wizard's last step: the template's name, the page as it will look,
// and the save.
class preview_w : public QWidget {
    Q_OBJECT
public:
    explicit preview_w(QWidget *parent = nullptr);
    static QString formName() { return QStringLiteral("preview_w"); }

    QGroupBox *Frame1 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *viewfile = nullptr;
    QLabel *Label3 = nullptr;
    QPushButton *ok = nullptr;
    QPushButton *cancel = nullptr;
    QLabel *Label6 = nullptr;
    QWebEngineView *WebBrowser1 = nullptr;

    void showPreview(); // the preview page the fonts step wrote

public Q_SLOTS:
    void ok_Click();
    void cancel_Click();
};

} // namespace templates
