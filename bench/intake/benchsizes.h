#pragma once

#include <QList>

// The numbers of mails to measure: the command's arguments, else 10,000 and 50,000.
QList<int> benchSizes(int argc, char **argv);
