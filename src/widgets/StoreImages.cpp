#include "StoreImages.h"

#include <QApplication>
#include <QStyle>

namespace ocat::StoreImages {

namespace {

QIcon themed(const QString& name, QStyle::StandardPixmap fallback)
{
    QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(fallback);
    return icon;
}

} // namespace

QIcon drive() { return themed(QStringLiteral("drive-harddisk"), QStyle::SP_DriveHDIcon); }

QIcon folder()
{
    // A tree node shows the open folder while it is selected; QIcon's
    // Selected mode gives the item views exactly that without extra roles.
    QIcon closed = themed(QStringLiteral("folder"), QStyle::SP_DirClosedIcon);
    QIcon open = themed(QStringLiteral("folder-open"), QStyle::SP_DirOpenIcon);
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48}) {
        icon.addPixmap(closed.pixmap(size, QIcon::Normal), QIcon::Normal);
        icon.addPixmap(open.pixmap(size, QIcon::Normal), QIcon::Selected);
    }
    return icon;
}

QIcon file() { return themed(QStringLiteral("text-x-generic"), QStyle::SP_FileIcon); }

QIcon catalog() { return themed(QStringLiteral("media-optical"), QStyle::SP_DriveCDIcon); }

QIcon sortAscending() { return themed(QStringLiteral("go-up"), QStyle::SP_ArrowUp); }

QIcon sortDescending() { return themed(QStringLiteral("go-down"), QStyle::SP_ArrowDown); }

} // namespace ocat::StoreImages
