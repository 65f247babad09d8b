#pragma once

#include "platform/ui/reportwindow.h"

namespace recipients {

// The mailing-list report on screen, always at 100 %.
class mlistreport_frm : public platform::ReportWindow {
    Q_OBJECT
public:
    explicit mlistreport_frm(QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *e) override;

private:
    bool m_placed = false;
};

} // namespace recipients
