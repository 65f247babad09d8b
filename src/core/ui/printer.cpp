#include "core/ui/printer.h"

#include <QPrinterInfo>

namespace core {

bool printer_available()
{
    return !QPrinterInfo::defaultPrinter().isNull();
}

} // namespace core
