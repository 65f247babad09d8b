#include <QCoreApplication>
#include <QtGlobal>

namespace {

// Set before the test program's application object exists: Chromium cannot
// start its sandbox as root, the offscreen platform has no GPU, and the web
// engine shares GL contexts across windows.
const bool kWebEngineEnvironment = [] {
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

} // namespace
