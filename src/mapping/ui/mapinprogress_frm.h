#pragma once

#include <QDialog>

class QLabel;
class QTextBrowser;

namespace mapping {

// "Mapping in progress...": the picture page and a line of text while a map is saved
// and applied. It offers no close; loading it sets the hourglass, unloading clears it.
class mapinprogress_frm : public QDialog {
    Q_OBJECT
public:
    explicit mapinprogress_frm(QWidget *parent = nullptr);
    ~mapinprogress_frm() override;

    QTextBrowser *WebBrowser1 = nullptr;
    QLabel *message_lb = nullptr;
};

} // namespace mapping
