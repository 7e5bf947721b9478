/*
 * Maps WindowSettings onto keys in the "Settings" group of a QSettings store and applies them to a
 * SettingsHost. read starts from the struct defaults and takes sizes, folders and column widths
 * from the host's current state. It then lays each stored value that converts on top, while Reader
 * collects the names of those that do not. restore reports an unreadable store, or each bad key,
 * through the host and then calls the host's setters in a fixed order. save writes the host's
 * current state and reports failure. SettingsStore deletes its QSettings only when it created it.
 */
#include "WindowSettings.h"

#include <QDir>
#include <QSettings>

namespace ocat {

namespace {
const QString kGroup = QStringLiteral("Settings");
const QString kHistoryKey = QStringLiteral("Search String");
// At most ten search strings are kept, under the keys "Search String0" to "Search String9".
constexpr int kHistoryLength = 10;

// QSettings keeps text on Linux, so a stored value is of the wrong type when
// its text does not convert.
class Reader {
public:
    explicit Reader(QSettings& s) : m_settings(s) {}

    // Accepts a real bool, or the text true/false/1/0 in any case with blanks around it; " TRUE "
    // gives true. A missing key leaves out untouched. Any other text or variant type is recorded
    // as invalid, and out keeps its default.
    void boolean(const char* name, bool& out)
    {
        QVariant v = m_settings.value(QLatin1String(name));
        if (!v.isValid())
            return;
        QString text = v.typeId() == QMetaType::Bool ? (v.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                                                      : v.toString().trimmed().toLower();
        if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::Bool) {
            if (text == QLatin1String("true") || text == QLatin1String("1")) {
                out = true;
                return;
            }
            if (text == QLatin1String("false") || text == QLatin1String("0")) {
                out = false;
                return;
            }
        }
        invalid(QLatin1String(name));
    }

    // Text is trimmed and parsed as a decimal number, so " 640 " gives 640 while "640px" fails.
    // Int and LongLong variants go through toInt. A failure records the name and leaves out as it
    // was.
    void integer(const char* name, int& out)
    {
        QVariant v = m_settings.value(QLatin1String(name));
        if (!v.isValid())
            return;
        bool ok = false;
        int value = 0;
        if (v.typeId() == QMetaType::QString)
            value = v.toString().trimmed().toInt(&ok);
        else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
            value = v.toInt(&ok);
        if (ok)
            out = value;
        else
            invalid(QLatin1String(name));
    }

    // Returns true only when out was set. A missing key returns false without being reported, and
    // any other type is reported as invalid.
    bool text(const QString& name, QString& out)
    {
        QVariant v = m_settings.value(name);
        if (!v.isValid())
            return false;
        if (v.typeId() == QMetaType::QString) {
            out = v.toString();
        } else if (v.typeId() == QMetaType::QStringList) {
            // An unquoted comma in a hand-edited file splits the text.
            out = v.toStringList().join(QStringLiteral(", "));
        } else {
            invalid(name);
            return false;
        }
        return true;
    }
    bool text(const char* name, QString& out) { return text(QLatin1String(name), out); }

    // Names appear in the order first met, each once, because invalid checks for duplicates.
    QStringList invalidNames;

private:
    void invalid(const QString& name)
    {
        if (!invalidNames.contains(name))
            invalidNames.append(name);
    }

    QSettings& m_settings;
};

// Details, and any value outside the listed cases, is written as "detail"; viewStyle maps every
// unknown name, "detail" included, back to Details.
QString viewName(WindowSettings::ViewStyle style)
{
    switch (style) {
    case WindowSettings::ViewStyle::LargeIcons:
        return QStringLiteral("large");
    case WindowSettings::ViewStyle::SmallIcons:
        return QStringLiteral("small");
    case WindowSettings::ViewStyle::List:
        return QStringLiteral("list");
    case WindowSettings::ViewStyle::Details:
        break;
    }
    return QStringLiteral("detail");
}

WindowSettings::ViewStyle viewStyle(const QString& name)
{
    if (name == QLatin1String("large"))
        return WindowSettings::ViewStyle::LargeIcons;
    if (name == QLatin1String("small"))
        return WindowSettings::ViewStyle::SmallIcons;
    if (name == QLatin1String("list"))
        return WindowSettings::ViewStyle::List;
    return WindowSettings::ViewStyle::Details;
}

QString columnKey(const char* prefix, std::size_t i)
{
    // For example, ("cvc", 1) gives "cvc1w".
    return QLatin1String(prefix) + QString::number(i) + QLatin1Char('w');
}
} // namespace

// Organisation and application names select the platform's native per-user store.
SettingsStore::SettingsStore()
    : m_settings(new QSettings(QStringLiteral("Orvane Software"), QStringLiteral("OCAT"))), m_owned(true)
{
}

SettingsStore::SettingsStore(const QString& iniFile)
    : m_settings(new QSettings(iniFile, QSettings::IniFormat)), m_owned(true)
{
}

// The caller keeps ownership; m_owned false stops the destructor from deleting it.
SettingsStore::SettingsStore(QSettings* settings) : m_settings(settings), m_owned(false) {}

SettingsStore::~SettingsStore()
{
    if (m_owned)
        delete m_settings;
}

QString SettingsStore::location() const { return m_settings->fileName(); }

SettingsStore::ReadResult SettingsStore::read(const WindowSettings& current)
{
    ReadResult result;
    WindowSettings& v = result.values;
    // These fields have no default in the struct that fits the window, so the caller's current
    // values stand in when the store lacks them.
    v.lastFolder = current.lastFolder;
    v.lastNewCatalogFolder = current.lastNewCatalogFolder;
    v.windowSize = current.windowSize;
    v.catalogListWidth = current.catalogListWidth;
    v.folderTreeWidth = current.folderTreeWidth;
    v.pagesWidth = current.pagesWidth;
    v.catalogColumns = current.catalogColumns;
    v.fileColumns = current.fileColumns;
    v.resultColumns = current.resultColumns;

    // Syncing first makes status() report whether the store can be read; on an error the result
    // carries defaults plus current values, with accessible false.
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError) {
        result.accessible = false;
        return result;
    }
    // All keys below are relative to this group, until endGroup.
    m_settings->beginGroup(kGroup);
    Reader r(*m_settings);
    r.boolean("Foldersonly", v.foldersOnly);
    r.boolean("Allfiles", v.allFiles);
    r.boolean("Subfolders", v.includeSubfolders);
    r.boolean("Casesen", v.caseSensitive);
    r.boolean("Tabs", v.showTabs);
    r.boolean("Toolbar", v.toolbarVisible);
    r.boolean("Browse", v.browsePageInFront);
    r.boolean("Filenames", v.showFileNames);
    r.boolean("Textlabels", v.textLabels);
    QString view;
    if (r.text("View", view))
        v.view = viewStyle(view);
    r.text("Initdir", v.lastFolder);
    r.text("Initdir2", v.lastNewCatalogFolder);
    r.integer("toolbarx", v.toolbarLeft);
    // Width and height are read separately, so when only "ww" is stored, the height keeps its
    // current value.
    int width = v.windowSize.width(), height = v.windowSize.height();
    r.integer("ww", width);
    r.integer("wh", height);
    v.windowSize = QSize(width, height);
    r.integer("cvw", v.catalogListWidth);
    r.integer("ptw", v.folderTreeWidth);
    r.integer("tb1w", v.pagesWidth);
    // The number of keys follows the array sizes: 2, 3 and 5 columns.
    for (std::size_t i = 0; i < v.catalogColumns.size(); ++i)
        r.integer(columnKey("cvc", i).toLatin1().constData(), v.catalogColumns[i]);
    for (std::size_t i = 0; i < v.fileColumns.size(); ++i)
        r.integer(columnKey("flc", i).toLatin1().constData(), v.fileColumns[i]);
    for (std::size_t i = 0; i < v.resultColumns.size(); ++i)
        r.integer(columnKey("rlc", i).toLatin1().constData(), v.resultColumns[i]);
    // Missing entries are skipped and the list closes up; stored keys 0 and 2 give a history of
    // two entries.
    for (int i = 0; i < kHistoryLength; ++i) {
        QString entry;
        if (r.text(kHistoryKey + QString::number(i), entry))
            v.searchHistory.append(entry);
    }
    m_settings->endGroup();
    result.invalidNames = r.invalidNames;
    return result;
}

bool SettingsStore::write(const WindowSettings& v)
{
    m_settings->beginGroup(kGroup);
    QSettings& s = *m_settings;
    s.setValue(QStringLiteral("Tabs"), v.showTabs);
    s.setValue(QStringLiteral("Toolbar"), v.toolbarVisible);
    s.setValue(QStringLiteral("Browse"), v.browsePageInFront);
    s.setValue(QStringLiteral("Filenames"), v.showFileNames);
    s.setValue(QStringLiteral("Textlabels"), v.textLabels);
    s.setValue(QStringLiteral("Foldersonly"), v.foldersOnly);
    s.setValue(QStringLiteral("Allfiles"), v.allFiles);
    s.setValue(QStringLiteral("Subfolders"), v.includeSubfolders);
    s.setValue(QStringLiteral("Casesen"), v.caseSensitive);
    s.setValue(QStringLiteral("View"), viewName(v.view));
    s.setValue(QStringLiteral("Initdir"), v.lastFolder);
    s.setValue(QStringLiteral("Initdir2"), v.lastNewCatalogFolder);
    s.setValue(QStringLiteral("toolbarx"), v.toolbarLeft);
    s.setValue(QStringLiteral("ww"), v.windowSize.width());
    s.setValue(QStringLiteral("wh"), v.windowSize.height());
    s.setValue(QStringLiteral("cvw"), v.catalogListWidth);
    s.setValue(QStringLiteral("ptw"), v.folderTreeWidth);
    s.setValue(QStringLiteral("tb1w"), v.pagesWidth);
    for (std::size_t i = 0; i < v.catalogColumns.size(); ++i)
        s.setValue(columnKey("cvc", i), v.catalogColumns[i]);
    for (std::size_t i = 0; i < v.fileColumns.size(); ++i)
        s.setValue(columnKey("flc", i), v.fileColumns[i]);
    for (std::size_t i = 0; i < v.resultColumns.size(); ++i)
        s.setValue(columnKey("rlc", i), v.resultColumns[i]);
    // Only the first ten entries are written, in order, newest first.
    const int history = static_cast<int>(std::min<qsizetype>(v.searchHistory.size(), kHistoryLength));
    for (int i = 0; i < history; ++i)
        s.setValue(kHistoryKey + QString::number(i), v.searchHistory[i]);
    // Entries past the history's end would come back at the next start as
    // if they were still in it (after a gap was closed up, as duplicates).
    for (int i = history; i < kHistoryLength; ++i)
        s.remove(kHistoryKey + QString::number(i));
    s.endGroup();
    // The status after the sync is what tells the caller whether the values reached the store.
    s.sync();
    return s.status() == QSettings::NoError;
}

bool SettingsStore::restore(SettingsHost& host)
{
    ReadResult r = read(host.currentSettings());
    // An unreadable store gets one message, centred on the screen, and none of the host's setters
    // are called.
    if (!r.accessible) {
        host.settingsError(tr("Cannot access the settings in %1").arg(location()),
                           SettingsHost::Placement::ScreenCentre);
        return false;
    }
    // Each bad key is reported on its own, but restoring goes on with that key's default.
    for (const QString& name : r.invalidNames)
        host.settingsError(tr("Invalid data type for '%1'").arg(name),
                           SettingsHost::Placement::Convention);

    const WindowSettings& v = r.values;
    host.setLastFolders(v.lastFolder, v.lastNewCatalogFolder);
    host.setSearchHistory(v.searchHistory);
    // These commands are issued only when a value differs from the window's starting state,
    // because each one changes that state rather than setting a value.
    if (v.showTabs)
        host.showTabs();
    if (!v.browsePageInFront)
        host.showSearchPage();
    if (!v.showFileNames)
        host.showFullPaths();
    if (v.view != WindowSettings::ViewStyle::Details)
        host.setViewStyle(v.view);
    if (!v.toolbarVisible)
        host.hideToolbar();
    if (v.toolbarLeft != 0)
        host.setToolbarLeft(v.toolbarLeft);
    // Labels, sizes, search options and column widths are always applied.
    host.setTextLabels(v.textLabels);
    host.setPaneSizes(v.windowSize, v.catalogListWidth, v.folderTreeWidth, v.pagesWidth);
    host.setSearchOptions(v.foldersOnly, v.allFiles, v.includeSubfolders, v.caseSensitive);
    host.setColumnWidths(v.catalogColumns, v.fileColumns, v.resultColumns);
    return true;
}

bool SettingsStore::save(SettingsHost& host)
{
    if (write(host.currentSettings()))
        return true;
    host.settingsError(tr("Cannot access the settings in %1").arg(location()),
                       SettingsHost::Placement::ScreenCentre);
    return false;
}

} // namespace ocat
