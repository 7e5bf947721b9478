#pragma once

#include <QCoreApplication>
#include <QSize>
#include <QString>
#include <QStringList>

#include <array>

class QSettings;

namespace ocat {

// How the main window was left: options, page, view, folders of the file
// dialogs, sizes and the search history. Kept per user between runs.
struct WindowSettings {
    enum class ViewStyle { LargeIcons, SmallIcons, List, Details };

    bool showTabs = false;
    bool toolbarVisible = true;
    bool browsePageInFront = true;
    bool showFileNames = true; // the catalogue list shows names, not full paths
    bool textLabels = true;    // the tool bar shows its button captions
    bool foldersOnly = false;
    bool allFiles = false;
    bool includeSubfolders = true;
    bool caseSensitive = false;
    ViewStyle view = ViewStyle::Details;
    QString lastFolder;
    QString lastNewCatalogFolder;
    int toolbarLeft = 0;
    QSize windowSize;
    int catalogListWidth = 0;
    int folderTreeWidth = 0;
    int pagesWidth = 0;
    std::array<int, 2> catalogColumns{};
    std::array<int, 3> fileColumns{};
    std::array<int, 5> resultColumns{};
    QStringList searchHistory; // newest first

    bool operator==(const WindowSettings&) const = default;
};

// What the main window offers the settings: its current state, the commands
// that restore each value, and a way to tell the user about a problem.
class SettingsHost {
public:
    virtual ~SettingsHost() = default;

    // The window's state now. Before restoring, its sizes and folders are
    // the defaults of values that were never stored.
    virtual WindowSettings currentSettings() const = 0;

    // Called by SettingsStore::restore in this order; those with a condition
    // after the colon only when it holds.
    virtual void setLastFolders(const QString& lastFolder, const QString& lastNewCatalogFolder) = 0;
    virtual void setSearchHistory(const QStringList& history) = 0;
    virtual void showTabs() = 0;        // "Tabs" true: the Show Tabs command
    virtual void showSearchPage() = 0;  // "Browse" false
    virtual void showFullPaths() = 0;   // "Filenames" false: entries show full paths
    virtual void setViewStyle(WindowSettings::ViewStyle style) = 0; // "View" not Details
    virtual void hideToolbar() = 0;     // "Toolbar" false: the Toolbar command, once
    virtual void setToolbarLeft(int left) = 0; // "toolbarx" non-zero
    virtual void setTextLabels(bool on) = 0;
    virtual void setPaneSizes(QSize window, int catalogList, int folderTree, int pages) = 0;
    // Each check box runs its click handler when its state changes.
    virtual void setSearchOptions(bool foldersOnly, bool allFiles, bool includeSubfolders,
                                  bool caseSensitive) = 0;
    virtual void setColumnWidths(const std::array<int, 2>& catalog,
                                 const std::array<int, 3>& files,
                                 const std::array<int, 5>& results) = 0;

    enum class Placement { Convention, ScreenCentre };
    virtual void settingsError(const QString& text, Placement placement) = 0;
};

// Reads and writes WindowSettings in the group "Settings" of the program's
// QSettings.
class SettingsStore {
    Q_DECLARE_TR_FUNCTIONS(SettingsStore)
public:
    // The user's own store: QSettings("Orvane Software", "OCAT").
    SettingsStore();
    // An ini file of its own (tests).
    explicit SettingsStore(const QString& iniFile);
    // Another store, owned by the caller.
    explicit SettingsStore(QSettings* settings);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    struct ReadResult {
        bool accessible = true;
        WindowSettings values;
        QStringList invalidNames; // values that did not convert; their defaults were taken
    };
    // Stored values over defaults: the table's defaults for the options,
    // view and toolbar position; sizes and folders from `current`.
    ReadResult read(const WindowSettings& current);
    // False when the store cannot be written; nothing is then kept.
    bool write(const WindowSettings& values);

    // Reads, reports any problem through the host and applies the values.
    // Returns false when the store could not be read (nothing applied).
    bool restore(SettingsHost& host);
    bool save(SettingsHost& host);

    QString location() const;

private:
    QSettings* m_settings;
    bool m_owned;
};

} // namespace ocat
