#pragma once

#include <QString>
#include <QStringList>

// The process entry: data folder, browser runtime, single-instance hand-over,
// main window and message loop, then the runtime's shutdown.
int RunProgram(int argc, char** argv);

// The command line's arguments with every book path made canonical, so that it names the
// same file in the first instance, which runs in another folder, and in a later run.
QStringList CanonicalArguments(const QStringList& arguments);

// Removes leftovers of earlier runs (temporary page and attachment files) from the
// data folder; the recent list and the browser's folders stay.
void RemoveLeftovers(const QString& dataFolder);
