#include "platform/programendbound.h"

#include <QApplication>
#include <QLocale>
#include <gtest/gtest.h>

#include <cstdio>

namespace {
// Each test is a run of the program of its own: an end an earlier test asked is over.
class ForgetProgramEnd : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override { platform::forgetProgramEnd(); }
};
} // namespace

int main(int argc, char **argv)
{
    // Into ctest's pipe, stdout is fully buffered: a test killed at its time-out would leave
    // nothing of what it printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    // Dates and numbers in messages do not depend on the machine's locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetProgramEnd);
    return RUN_ALL_TESTS();
}
