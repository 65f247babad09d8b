#pragma once

#include "templates/wizardstate.h"

#include <QWidget>

namespace templates {

// The code-less holder of the wizard's values: never shown; unloading it discards
// them, so the next pass starts empty.
class demoform : public QWidget {
    Q_OBJECT
public:
    explicit demoform(QWidget *parent = nullptr);
    static QString formName() { return QStringLiteral("demoform"); }

    // The wizard's values, the holder loaded first when needed.
    static WizardState &state();

private:
    WizardState m_state;
};

} // namespace templates
