#pragma once

#include <QWidget>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeView;

namespace ocat {

class ResultsListModel;

// The Search page of the main window: what to look for, where, and the
// results list with its Goto pop-up. The page only collects the request and
// shows rows; running a search and going to a row belong to its owner.
class SearchPage : public QWidget {
    Q_OBJECT
public:
    explicit SearchPage(QWidget* parent = nullptr);

    ResultsListModel* results() const { return m_results; }
    QTreeView* resultsView() const { return m_resultsList; }
    QComboBox* nameCombo() const { return m_nameCombo; }

    bool searchesAllCatalogs() const;
    bool foldersOnly() const;
    bool includesSubfolders() const;
    bool caseSensitive() const;
    // The loaded catalogue's folder a search starts from, as shown.
    void setSearchFolder(const QString& path);
    QString searchFolder() const;

    // The search controls follow the "All catalogs" box: the folder box and
    // "Include subfolders" only mean something for the loaded catalogue, and
    // Search needs a catalogue to search.
    void updateControls(bool haveCatalogs, bool entrySelected);
    void clearResults();

signals:
    void searchRequested();
    // Goto on the selected row; toFile false for "Goto Folder".
    void gotoRequested(int resultRow, bool toFile);
    // "All catalogs" was clicked: the owner refreshes the controls.
    void scopeChanged();

private:
    void focusNameIfShown();
    void showResultsPopup(const QPoint& pos);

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
