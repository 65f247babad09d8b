/*
 * Reads each argument as a mail count (0 if not a number), else 10,000 and 50,000.
 */
#include "benchsizes.h"

#include <QByteArray>

QList<int> benchSizes(int argc, char **argv)
{
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QByteArray(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = {10000, 50000};
    return sizes;
}
