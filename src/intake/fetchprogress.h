#pragma once

#include <QObject>

namespace intake {

// Where a running intake reports how far it is; the fetch window shows it.
class FetchProgress : public QObject {
    Q_OBJECT
public:
    static FetchProgress &instance();
    void report(int examined, int expected) { Q_EMIT progressed(examined, expected); }

Q_SIGNALS:
    void progressed(int examined, int expected);
};

} // namespace intake
