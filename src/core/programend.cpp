#include "core/programend.h"

#include <QCoreApplication>

namespace core {

namespace {
std::function<void(int)> &handler()
{
    static std::function<void(int)> h;
    return h;
}
int &ends()
{
    static int n = 0;
    return n;
}
} // namespace

void end_program(int code)
{
    ++ends();
    if (handler())
        handler()(code);
    else
        QCoreApplication::exit(code);
}

void set_program_end_handler(const std::function<void(int)> &h)
{
    handler() = h;
}

int program_end_count()
{
    return ends();
}

} // namespace core
