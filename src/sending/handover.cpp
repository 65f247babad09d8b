/*
 * Keeps one process-wide ComposerHandover, made on first use, and gives the paths of the two HTML
 * body files in the program folder.
 */
#include "sending/handover.h"

#include "platform/programfolder.h"

namespace sending {

ComposerHandover &composer_handover()
{
    static ComposerHandover h;
    return h;
}

QString composed_body_path()
{
    return platform::ProgramFolder::file(QStringLiteral("mailhtml/temp002.htm"));
}

QString preview_body_path()
{
    return platform::ProgramFolder::file(QStringLiteral("mailhtml/temp003.htm"));
}

} // namespace sending
