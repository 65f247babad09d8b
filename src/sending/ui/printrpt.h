#pragma once

#include "platform/ui/reportwindow.h"

namespace sending {

// The Sent Mail Audit Report on screen, at 100 percent, with Print and Save as PDF.
class PrintRpt : public platform::ReportWindow {
    Q_OBJECT
public:
    explicit PrintRpt(QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *e) override;

private:
    void takePageWidth();
    bool m_placed = false;
};

} // namespace sending
