#pragma once

#include <QString>

#include <functional>

namespace platform {

// The per-user folder that holds the database, forms, scripts, help and logs.
// $LUMENQUILL_HOME, else --home DIR (see setOverride), else $XDG_DATA_HOME/lumenquill.
class ProgramFolder {
public:
    static QString path();
    static QString file(const QString &relative); // path inside the folder
    static void setOverride(const QString &dir);  // --home DIR
    // The lock file of the running program, made before the folder is laid out.
    static QString lockFileName();

    // A missing or empty folder is laid out from the shipped resources (the
    // installation); an existing one keeps its files and only gets the help pages
    // and processing scripts it lacks (see updateShippedFiles). Returns true when laid out.
    // A lay-out marks the folder unfinished (layingOutMarkName) before it writes anything
    // and until mailapp.mdb is in place: a start after a kill finishes it. Throws LqError,
    // also for a mailapp.mdb that is a link to nothing (nothing is written then).
    static bool ensureLaidOut();
    static QString layingOutMarkName();
    // Called with the new database's file just before it takes the name mailapp.mdb (the
    // running program holds it from then on); none when empty.
    static void setNewDatabaseHold(std::function<bool(const QString &)> hold);
    // Adds the shipped help pages and processing scripts missing from dir/help and
    // dir/scripts and replaces one that is still exactly as an earlier release shipped
    // it; a file the user changed stays.
    static void updateShippedFiles(const QString &dir);
    // Copies the shipped tree under :/programfolder into dir, never overwriting.
    static void copyShippedTree(const QString &dir);
};

// The per-user configuration folder ($XDG_CONFIG_HOME, else ~/.config).
QString configDir();

} // namespace platform
