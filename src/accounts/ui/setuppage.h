#pragma once

#include <QWidget>

namespace accounts {

// What the setup's pages share: a fixed window without close, minimise or
// maximise box, each opening where the last one was, F1 opening the setup's help.
class SetupPage : public QWidget {
    Q_OBJECT
public:
    explicit SetupPage(const QString &caption, QWidget *parent = nullptr);

protected:
    void closeEvent(QCloseEvent *event) override;
};

} // namespace accounts
