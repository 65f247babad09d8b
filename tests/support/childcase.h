#pragma once

#include <QList>
#include <QString>

#include <utility>

// How a test case run in a process of its own ended.
enum class ChildEnd { Passed, Failed, Killed, NotEnded };

// Runs the test case name ("Suite.Case") of this test program in a process of its own, with
// env added to this process's environment and its output beside this one's, and waits for
// its end, two minutes at most (a child still running then is killed: NotEnded).
ChildEnd runChildCase(const QString &name, const QList<std::pair<QString, QString>> &env);
