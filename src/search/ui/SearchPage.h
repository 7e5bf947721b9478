#pragma once

#include "catalog/Catalog.h"
#include "search/ui/ResultsListModel.h"

#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class QTreeView;

namespace ocat {

class SearchWindow;
class Workspace;

// The Search page of the main window: what to look for, where, the results
// list with its Goto pop-up, and the "Searching" window that runs a search.
// It works on the workspace: a search reads its list of catalogues (or its
// loaded catalogue), Goto loads the row's catalogue there and asks the
// browsing views to show the folder.
class SearchPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHistorySize = 10;
    // Event passes of a running search (~20 ms each) between two hand-overs
    // of the rows found to the list (more once the list is long).
    static constexpr int kPassesPerRowFlush = 10;
    // A pause in typing this long searches (when the indexes answer).
    static constexpr int kTypingPauseMs = 250;

    explicit SearchPage(Workspace* workspace, QWidget* parent = nullptr);

    ResultsListModel* results() const { return m_results; }
    QTreeView* resultsView() const { return m_resultsList; }
    QComboBox* nameCombo() const { return m_nameCombo; }

    bool searchesAllCatalogs() const;
    bool foldersOnly() const;
    bool includesSubfolders() const;
    bool caseSensitive() const;
    // Restored options; a box whose state changes runs its click handler,
    // so the controls that follow "All catalogs" follow it here too.
    void setOptions(bool foldersOnly, bool allCatalogs, bool includeSubfolders,
                    bool caseSensitive);
    // The folder of the loaded catalogue a search starts from (its index,
    // Catalog::folder) and its path; the box shows the path while "All
    // catalogs" is off.
    void setStartFolder(std::uint32_t folder, const QString& path);
    QString searchFolder() const;

    // The texts searched for, newest first (at most kHistorySize).
    QStringList history() const;
    void setHistory(const QStringList& texts);

    SearchWindow* searchWindow() const { return m_searchWindow; }

    // Runs one search with the page's settings (the Search button, Enter).
    void search();
    // Goes to the result row's folder (toFile false) or file, loading its
    // catalogue first when another one is loaded.
    void gotoResult(int resultRow, bool toFile);

    // The search controls follow the "All catalogs" box: the folder box and
    // "Include subfolders" only mean something for the loaded catalogue, and
    // Search needs a catalogue to search.
    void updateControls(bool haveCatalogs, bool entrySelected);
    void clearResults();

signals:
    // "All catalogs" was clicked: the owner refreshes the controls.
    void scopeChanged();
    // A search has ended and its rows are sorted in the list.
    void searchFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusNameIfShown();
    void showResultsPopup(const QPoint& pos);
    void gotoSelected(bool toFile);
    void rememberSearch(const QString& text);
    void flushPendingRows();
    void searchAsTyped();
    void reportProblems(const std::vector<CatalogProblem>& problems);

    Workspace* m_workspace;
    SearchWindow* m_searchWindow = nullptr;
    std::uint32_t m_startFolder = kNoFolder;
    QString m_startFolderPath;
    QTimer* m_typingTimer = nullptr;      // a pause in typing searches from the indexes

    QComboBox* m_nameCombo = nullptr;
    QLabel* m_searchPathLabel = nullptr;
    QLineEdit* m_searchPathEdit = nullptr;
    QCheckBox* m_foldersOnlyCheck = nullptr;
    QCheckBox* m_includeSubFoldersCheck = nullptr;
    QCheckBox* m_allFilesCheck = nullptr;
    QCheckBox* m_caseSensitiveCheck = nullptr;
    QPushButton* m_searchButton = nullptr;
    QPushButton* m_clearButton = nullptr;
    QTreeView* m_resultsList = nullptr;
    ResultsListModel* m_results = nullptr;
    QMenu* m_resultsPopup = nullptr;
    QAction* m_gotoFile = nullptr;
    QAction* m_gotoFolder = nullptr;
};

} // namespace ocat
