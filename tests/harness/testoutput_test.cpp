#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// ctest reads a test's output through a pipe and keeps only what arrived when it kills the
// test at its time-out: each line a test prints must reach the pipe as the test goes, not
// at its end (gtest flushes its own lines, a test's own lines are left to stdio).
TEST(TestOutput, ReachesItsPipeWhileTheTestRuns)
{
    QProcess probe;
    probe.start(QStringLiteral(LQ_OUTPUT_PROBE), {});
    ASSERT_TRUE(probe.waitForStarted(30000)) << probe.errorString().toStdString();
    QByteArray out;
    const QByteArray running("[ RUN      ] OutputProbe.WaitsUntilItsInputCloses\nwaiting until the input closes\n");
    const bool seen = QTest::qWaitFor(
        [&] {
            out += probe.readAllStandardOutput();
            return out.contains(running);
        },
        30000);
    const bool ranOn = probe.state() == QProcess::Running;
    probe.closeWriteChannel();
    ASSERT_TRUE(probe.waitForFinished(30000)) << "the probe did not end once its input closed";
    EXPECT_TRUE(ranOn) << "the probe ended before its input closed";
    EXPECT_TRUE(seen) << "within 30 s of its start, the pipe carried only: \"" << out.toStdString() << "\"";
    out += probe.readAllStandardOutput();
    EXPECT_TRUE(out.contains("[       OK ] OutputProbe.WaitsUntilItsInputCloses")) << out.toStdString();
    EXPECT_EQ(probe.exitCode(), 0);
}

} // namespace
