#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace core {

// The program's pictures, drawn rather than shipped.
QPixmap splash_picture(const QSize &size);
QPixmap exit_picture(const QSize &size);
QIcon program_icon();

} // namespace core
