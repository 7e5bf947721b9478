/*
 * Turns paths handed in from outside into files to open. sortFilesToOpen splits command-line
 * arguments into catalogues, one session and missing names, and droppedCatalogs keeps the local
 * .cdc files of a drop; both return absolute paths.
 */
#include "OpenFiles.h"

#include <QFileInfo>

namespace ocat {

FilesToOpen sortFilesToOpen(const QStringList& arguments, const QDir& current)
{
    FilesToOpen files;
    for (const QString& argument : arguments) {
        QFileInfo info(current, argument);
        // Anything that is not a regular file, a folder included, is reported as missing under the
        // text as given.
        if (!info.isFile()) {
            files.missing << argument;
        } else if (info.suffix().compare(QStringLiteral("ocs"), Qt::CaseInsensitive) == 0) {
            // Later .ocs arguments are dropped silently, not listed as missing.
            if (files.session.isEmpty())
                files.session = info.absoluteFilePath();
        } else {
            files.catalogs << info.absoluteFilePath();
        }
    }
    return files;
}

QStringList droppedCatalogs(const QList<QUrl>& urls)
{
    QStringList catalogs;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        QFileInfo info(url.toLocalFile());
        if (info.isFile() && info.suffix().compare(QStringLiteral("cdc"), Qt::CaseInsensitive) == 0)
            catalogs << info.absoluteFilePath();
    }
    return catalogs;
}

} // namespace ocat
