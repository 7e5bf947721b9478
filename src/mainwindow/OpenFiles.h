#pragma once

#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

class QMimeData;

namespace ocat {

// Files handed to the program from outside (its command line, the desktop
// opening a file, a drop): catalogues to add, at most one session to open,
// and paths that name no file.
struct FilesToOpen {
    QStringList catalogs; // absolute paths, in the order given
    QString session;      // the first .ocs given; later ones are ignored
    QStringList missing;  // as given
};

// Sorts command-line arguments (relative paths are taken from current):
// ".ocs" files are sessions, every other file a catalogue (a .cdc file
// carries no signature, so its name is all there is to go by).
FilesToOpen sortFilesToOpen(const QStringList& arguments, const QDir& current);

// The local .cdc files among dropped URLs (folders, other files and remote
// URLs are left out).
QStringList droppedCatalogs(const QList<QUrl>& urls);

} // namespace ocat
