/*
 * Shared helpers for the label benches: reading the sizes from the arguments, or 10,000 and 50,000
 * when none are given, and setting up a program folder inside a temporary directory.
 */
#include "benchhome.h"

#include "platform/programfolder.h"

#include <QString>
#include <QTemporaryDir>

QList<qint64> benchSizes(int argc, char **argv)
{
    QList<qint64> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QString::fromLatin1(argv[i]).toLongLong();
    if (sizes.isEmpty())
        sizes = {10000, 50000};
    return sizes;
}

void useProgramFolderIn(const QTemporaryDir &home)
{
    qputenv("LUMENQUILL_HOME", home.path().toUtf8());
    platform::ProgramFolder::ensureLaidOut();
}
