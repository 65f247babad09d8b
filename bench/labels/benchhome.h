#pragma once

#include <QList>

class QTemporaryDir;

// The numbers to measure: the command's arguments, else 10,000 and 50,000.
QList<qint64> benchSizes(int argc, char **argv);
// Runs the program on a fresh program folder inside home, laid out as on first start.
void useProgramFolderIn(const QTemporaryDir &home);
