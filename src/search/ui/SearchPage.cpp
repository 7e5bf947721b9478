/*
 * Builds the search panel (an editable name box with history, a read-only start-folder box, option
 * boxes, Search and Clear buttons) above a results list kept in a ResultsListModel. search() reads
 * the options and builds a job that scans either every catalogue in the workspace list, then
 * indexes those that had no name index, or the loaded catalogue's folder tree from the start
 * folder, and hands it to SearchWindow with a callback that shows found rows in batches. A pause
 * in typing runs searchAsTyped, which replaces the results only when every catalogue answers from
 * its index. Double-clicks and the popup menu go through gotoResult, which loads the row's
 * catalogue and asks the workspace to show the folder or file.
 */
#include "SearchPage.h"

#include "ResultsListModel.h"
#include "SearchWindow.h"

#include "search/index/IndexCache.h"

#include "widgets/Dialogs.h"
#include "widgets/TextCodec.h"
#include "workspace/CatalogListModel.h"
#include "workspace/Workspace.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <utility>

namespace ocat {

SearchPage::SearchPage(Workspace* workspace, QWidget* parent)
    : QWidget(parent), m_workspace(workspace)
{
    setObjectName(QStringLiteral("SearchResultsTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("PanelSearch"));
    panel->setMinimumHeight(30);
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(4, 4, 6, 4);
    auto* pageCtrl = new QTabWidget(panel);
    pageCtrl->setObjectName(QStringLiteral("SearchPageCtrl"));
    auto* nameLoc = new QWidget;
    nameLoc->setObjectName(QStringLiteral("NamelocTab"));
    auto* grid = new QGridLayout(nameLoc);
    auto* namedLabel = new QLabel(tr("Named:"), nameLoc);
    m_nameCombo = new QComboBox(nameLoc);
    m_nameCombo->setObjectName(QStringLiteral("SearchNameCombo"));
    m_nameCombo->setEditable(true);
    // The combo adds no entries itself; rememberSearch and setHistory manage the history, newest
    // first.
    m_nameCombo->setInsertPolicy(QComboBox::NoInsert);
    m_nameCombo->setToolTip(tr("Name to search for in file(s)"));
    m_nameCombo->setAccessibleName(tr("Named"));
    namedLabel->setBuddy(m_nameCombo);
    m_searchPathLabel = new QLabel(tr("Search in:"), nameLoc);
    m_searchPathEdit = new QLineEdit(nameLoc);
    m_searchPathEdit->setObjectName(QStringLiteral("SeachPathEdit"));
    // Read-only: the folder comes only from setStartFolder.
    m_searchPathEdit->setReadOnly(true);
    m_searchPathEdit->setToolTip(tr("Directory to search in"));
    m_searchPathEdit->setAccessibleName(tr("Search in"));
    m_searchPathLabel->setBuddy(m_searchPathEdit);
    m_foldersOnlyCheck = new QCheckBox(tr("Folders only"), nameLoc);
    m_foldersOnlyCheck->setObjectName(QStringLiteral("FoldersOnlyCheck"));
    m_foldersOnlyCheck->setToolTip(tr("Search for folders only"));
    m_includeSubFoldersCheck = new QCheckBox(tr("Include subfolders"), nameLoc);
    m_includeSubFoldersCheck->setObjectName(QStringLiteral("IncludeSubFoldersCheck"));
    m_includeSubFoldersCheck->setToolTip(tr("Search subfolders"));
    m_includeSubFoldersCheck->setChecked(true);
    m_allFilesCheck = new QCheckBox(tr("All catalogs"), nameLoc);
    m_allFilesCheck->setObjectName(QStringLiteral("AllfilesCheck"));
    m_allFilesCheck->setToolTip(tr("Search all catalogs"));
    m_caseSensitiveCheck = new QCheckBox(tr("Case sensitive"), nameLoc);
    m_caseSensitiveCheck->setObjectName(QStringLiteral("CaseSensitiveCheck"));
    grid->addWidget(namedLabel, 0, 0);
    grid->addWidget(m_nameCombo, 0, 1, 1, 3);
    grid->addWidget(m_searchPathLabel, 1, 0);
    grid->addWidget(m_searchPathEdit, 1, 1, 1, 3);
    grid->addWidget(m_foldersOnlyCheck, 2, 0, 1, 2);
    grid->addWidget(m_includeSubFoldersCheck, 2, 2);
    grid->addWidget(m_allFilesCheck, 3, 0, 1, 2);
    grid->addWidget(m_caseSensitiveCheck, 3, 2);
    grid->setColumnStretch(3, 1);
    pageCtrl->addTab(nameLoc, tr("Name && Location"));
    panelLayout->addWidget(pageCtrl, 1);

    auto* buttons = new QVBoxLayout;
    m_searchButton = new QPushButton(tr("Search"), panel);
    m_searchButton->setObjectName(QStringLiteral("SearchButton"));
    m_searchButton->setToolTip(tr("Begin search"));
    m_clearButton = new QPushButton(tr("Clear"), panel);
    m_clearButton->setObjectName(QStringLiteral("ClearButton"));
    m_clearButton->setToolTip(tr("Clear search results"));
    buttons->addSpacing(20);
    buttons->addWidget(m_searchButton);
    buttons->addWidget(m_clearButton);
    buttons->addStretch(1);
    panelLayout->addLayout(buttons);
    layout->addWidget(panel);

    // Both the combo and its line edit are filtered, so Return or Enter in either reaches
    // eventFilter and starts a search.
    m_nameCombo->installEventFilter(this);
    m_nameCombo->lineEdit()->installEventFilter(this);
    // clicked fires for user clicks and for the explicit emits in setOptions, but not for
    // setChecked alone.
    connect(m_allFilesCheck, &QCheckBox::clicked, this, [this] {
        // The box shows the folder a loaded-catalogue search would start from.
        if (!searchesAllCatalogs())
            m_searchPathEdit->setText(m_startFolderPath);
        emit scopeChanged();
    });
    // These boxes only return focus to the name box, so typing can go on after a click.
    for (QCheckBox* box : {m_caseSensitiveCheck, m_foldersOnlyCheck, m_includeSubFoldersCheck})
        connect(box, &QCheckBox::clicked, this, &SearchPage::focusNameIfShown);
    connect(m_clearButton, &QPushButton::clicked, this, &SearchPage::clearResults);
    connect(m_searchButton, &QPushButton::clicked, this, &SearchPage::search);
    // Each edit restarts this single-shot timer, so searchAsTyped runs once typing has paused for
    // kTypingPauseMs.
    m_typingTimer = new QTimer(this);
    m_typingTimer->setSingleShot(true);
    m_typingTimer->setInterval(kTypingPauseMs);
    connect(m_typingTimer, &QTimer::timeout, this, &SearchPage::searchAsTyped);
    connect(m_nameCombo, &QComboBox::editTextChanged, m_typingTimer,
            qOverload<>(&QTimer::start));

    m_results = new ResultsListModel(this);
    m_resultsList = new QTreeView(this);
    m_resultsList->setObjectName(QStringLiteral("ResultsList"));
    m_resultsList->setToolTip(tr("Search results"));
    m_resultsList->setAccessibleName(tr("Search results"));
    m_resultsList->setModel(m_results);
    m_resultsList->setRootIsDecorated(false);
    m_resultsList->setItemsExpandable(false);
    m_resultsList->setUniformRowHeights(true);
    m_resultsList->setAllColumnsShowFocus(true);
    m_resultsList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_resultsList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_resultsList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_resultsList->header()->setStretchLastSection(false);
    m_resultsList->header()->setSectionsClickable(true);
    // Widths come from the model's defaults for each column.
    for (int c = 0; c < m_results->columnCount(); ++c)
        m_resultsList->setColumnWidth(c, m_results->defaultColumnWidth(c));
    // Header clicks go to the model, which sorts by the clicked column.
    connect(m_resultsList->header(), &QHeaderView::sectionClicked, m_results,
            &SortableListModel::columnClicked);
    m_resultsList->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position passed is in viewport coordinates, which showResultsPopup maps to the screen.
    connect(m_resultsList, &QWidget::customContextMenuRequested, this,
            &SearchPage::showResultsPopup);
    layout->addWidget(m_resultsList, 1);

    m_gotoFile = new QAction(tr("Goto &File"), this);
    m_gotoFile->setObjectName(QStringLiteral("GotoFile"));
    m_gotoFolder = new QAction(tr("Goto &Folder"), this);
    m_gotoFolder->setObjectName(QStringLiteral("GotoFolder"));
    m_resultsPopup = new QMenu(this);
    m_resultsPopup->setObjectName(QStringLiteral("ResultsPopup"));
    m_resultsPopup->addAction(m_gotoFile);
    m_resultsPopup->addAction(m_gotoFolder);
    connect(m_gotoFile, &QAction::triggered, this, [this] { gotoSelected(true); });
    connect(m_gotoFolder, &QAction::triggered, this, [this] { gotoSelected(false); });
    // Only a double-click on a row goes anywhere: empty space does nothing.
    connect(m_resultsList, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& at) {
        if (at.isValid() && at.row() < m_results->rowCount())
            gotoResult(at.row(), !m_results->isFolderRow(at.row()));
    });
    // Actions are enabled each time the menu opens: Goto Folder needs a current selected row, and
    // Goto File also needs it not to be a folder row.
    connect(m_resultsPopup, &QMenu::aboutToShow, this, [this] {
        QModelIndex current = m_resultsList->selectionModel()->currentIndex();
        bool selected = m_resultsList->selectionModel()->hasSelection() && current.isValid();
        const bool row = selected && current.row() < m_results->rowCount();
        m_gotoFolder->setEnabled(row);
        m_gotoFile->setEnabled(row && !m_results->isFolderRow(current.row()));
    });

    m_searchWindow = new SearchWindow(this);
    // A folder index belongs to one loaded catalogue.
    connect(m_workspace, &Workspace::loadedCatalogAboutToChange, this,
            [this] { m_startFolder = kNoFolder; });
}

bool SearchPage::searchesAllCatalogs() const { return m_allFilesCheck->isChecked(); }
bool SearchPage::foldersOnly() const { return m_foldersOnlyCheck->isChecked(); }
bool SearchPage::includesSubfolders() const { return m_includeSubFoldersCheck->isChecked(); }
bool SearchPage::caseSensitive() const { return m_caseSensitiveCheck->isChecked(); }

// Only boxes whose state changes are touched, and clicked is emitted by hand because setChecked
// does not emit it. This way the all-catalogues box updates the path box and emits scopeChanged,
// as a user click would.
void SearchPage::setOptions(bool foldersOnly, bool allCatalogs, bool includeSubfolders,
                            bool caseSensitive)
{
    const std::pair<QCheckBox*, bool> boxes[] = {{m_foldersOnlyCheck, foldersOnly},
                                                 {m_allFilesCheck, allCatalogs},
                                                 {m_includeSubFoldersCheck, includeSubfolders},
                                                 {m_caseSensitiveCheck, caseSensitive}};
    for (const auto& [box, checked] : boxes) {
        if (box->isChecked() == checked)
            continue;
        box->setChecked(checked);
        emit box->clicked(checked);
    }
}

// The path is kept even when all catalogues are searched, so unchecking that box can show it
// later.
void SearchPage::setStartFolder(std::uint32_t folder, const QString& path)
{
    m_startFolder = folder;
    m_startFolderPath = path;
    if (!searchesAllCatalogs())
        m_searchPathEdit->setText(path);
}

// The text shown in the path box, i.e. the last start-folder path shown while searching one
// catalogue.
QString SearchPage::searchFolder() const { return m_searchPathEdit->text(); }

// Texts in combo order, which rememberSearch keeps newest first.
QStringList SearchPage::history() const
{
    QStringList texts;
    for (int i = 0; i < m_nameCombo->count(); ++i)
        texts << m_nameCombo->itemText(i);
    return texts;
}

// Empty texts and exact, case-sensitive duplicates are dropped, and at most kHistorySize are kept.
// For example {"a", "", "a", "b"} becomes "a", "b".
void SearchPage::setHistory(const QStringList& texts)
{
    QString edited = m_nameCombo->currentText();
    m_nameCombo->clear();
    for (const QString& text : texts) {
        if (m_nameCombo->count() == kHistorySize)
            break;
        if (!text.isEmpty() && m_nameCombo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
            m_nameCombo->addItem(text);
    }
    // clear() empties the edit text; the text being typed is put back. Setting it goes through
    // editTextChanged, so it can restart the typing timer.
    m_nameCombo->setEditText(edited);
}

// Searching all catalogues disables the path and subfolder controls. Search is enabled for all
// catalogues with a non-empty list, or for a selected entry. For example, one-catalogue mode with
// nothing selected leaves it disabled.
void SearchPage::updateControls(bool haveCatalogs, bool entrySelected)
{
    bool all = searchesAllCatalogs();
    m_searchPathLabel->setEnabled(!all);
    m_searchPathEdit->setEnabled(!all);
    m_includeSubFoldersCheck->setEnabled(!all);
    // Greyed like a disabled box, so the folder reads as not in use.
    QPalette pal = m_searchPathEdit->palette();
    // Button colour when all catalogues are searched, Base otherwise. It is set in all three
    // groups so a disabled box gets the same colour.
    QColor base = QApplication::palette().color(all ? QPalette::Button : QPalette::Base);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::Base, base);
    m_searchPathEdit->setPalette(pal);
    m_searchButton->setEnabled((all && haveCatalogs) || entrySelected);
    focusNameIfShown();
}

void SearchPage::clearResults() { m_results->clear(); }

// Return or Enter is swallowed only while Search is enabled; otherwise the key goes on to normal
// handling.
bool SearchPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            m_searchButton->isEnabled()) {
            search();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SearchPage::search()
{
    m_typingTimer->stop(); // this search supersedes the one typing would start
    // Exactly empty: a text of blanks is searched for.
    const QString text = m_nameCombo->currentText();
    if (text.isEmpty()) {
        Dialogs::information(window(), tr("You must search for something!"));
        return;
    }
    // The list is emptied before the job runs, so found rows go into an empty list.
    clearResults();

    SearchOptions options;
    // The query is encoded into the catalogue's text form before it reaches the engine.
    options.text = encodeText(text);
    options.caseSensitive = caseSensitive();
    options.foldersOnly = foldersOnly();
    options.includeSubFolders = includesSubfolders();
    options.separators = LocaleSeparators::fromSystem();
    // The list keeps sizes and dates as values and formats the rows it shows.
    options.rowTexts = false;

    const CatalogListModel* list = m_workspace->catalogList();
    const bool all = searchesAllCatalogs();
    std::vector<CatalogSource> sources;
    SearchOutcome outcome;
    SearchWindow::Job job;
    if (all) {
        // If the list check fails, sources stays empty: no job runs, but the history and sorting
        // below still happen.
        if (m_workspace->checkCatalogList()) {
            for (int row = 0; row < list->rowCount(); ++row)
                sources.push_back({list->pathAt(row), list->captionAt(row)});
        }
        options.nameIndexFolder = nameIndexFolder();
        // The job captures search()'s locals by reference; it is handed to run() below while they
        // still live.
        job = [&](SearchObserver& observer) {
            outcome = searchAllCatalogs(
                sources, options,
                [&](const SearchRow& hit) {
                    // hit.catalogIndex indexes sources, which was filled in list row order.
                    m_results->addFound(hit, sources[hit.catalogIndex].path);
                },
                &observer);
            // The scanned catalogues get an index, so the next search is fast.
            for (std::size_t i : outcome.unindexed) {
                if (outcome.stopped || observer.stopRequested())
                    break;
                observer.catalogStarted(i, sources[i].caption);
                // The catalogue is reported at full progress while its index is built.
                observer.progress(100.0);
                buildNameIndex(sources[i].path, options.nameIndexFolder);
            }
        };
    } else {
        const int loaded = m_workspace->loadedRow();
        const Catalog& catalog = m_workspace->catalog();
        // With no catalogue loaded, or an empty one, sources stays empty and nothing runs.
        if (loaded >= 0 && !catalog.empty()) {
            // No folder chosen yet: the whole catalogue, from its first root.
            std::uint32_t start = m_startFolder < catalog.folders().size() ? m_startFolder
                                                                           : catalog.roots().front();
            sources.push_back({list->pathAt(loaded), list->captionAt(loaded)});
            // The job runs after this block ends: what lives only in the block
            // is captured by value (or bound anew, for the catalogue).
            job = [&, start, loaded, &catalog = catalog](SearchObserver& observer) {
                // The engine numbers folders in tree order; rows keep the node
                // itself, as the all-catalogue search does, so Goto finds it
                // whatever order the file was stored in.
                const std::vector<std::uint32_t> nodeAt = catalog.treeOrder();
                observer.catalogStarted(static_cast<std::size_t>(loaded), sources.front().caption);
                // This path sets only stopped; outcome.problems stays empty, so nothing is
                // reported for it.
                outcome.stopped = !searchFolderTree(
                    catalog, start, options, sources.front().caption,
                    [&](const SearchRow& hit) {
                        m_results->addFound(hit, sources.front().path, nodeAt[hit.folderIndex]);
                    },
                    &observer, static_cast<std::size_t>(loaded));
            };
        }
    }

    if (!sources.empty()) {
        // Rows reach the list every few passes only: laying out and painting
        // the list at every pass would cost more than the search. The view
        // lays the whole list out again each time, so a long list waits
        // until the rows found since at least double it: all those layouts
        // together then cost no more than two of the final list.
        int passes = 0;
        // For example, with 100 rows shown, 60 unshown rows wait, while 100 unshown rows are
        // shown, making 200.
        const std::function<void()> flush = [this, &passes] {
            if (++passes % kPassesPerRowFlush == 0 &&
                m_results->unshownRows() >= static_cast<std::size_t>(m_results->rowCount()))
                flushPendingRows();
        };
        m_searchWindow->run(job, all, flush);
    }
    // Shows the rows still unshown after the job; it also runs when no job ran.
    flushPendingRows();
    // Rows were appended in the order found, so the current sort mode is applied again.
    m_results->sortByMode(m_results->sortMode());
    // The text is remembered even when no catalogue was searched.
    rememberSearch(text);
    m_typingTimer->stop(); // the history may have set the text again
    reportProblems(outcome.problems);
    m_nameCombo->setFocus();
    emit searchFinished();
}

// All catalogues, every one answered from a fresh index: fast enough to run
// at each pause in typing, without the Searching window. A catalogue without
// one, or a text the index leaves to the scan (under 3 bytes, or in many
// names of a large catalogue), leaves the results as they are; the Search
// button scans.
void SearchPage::searchAsTyped()
{
    const QString text = m_nameCombo->currentText();
    const CatalogListModel* list = m_workspace->catalogList();
    // Runs only in all-catalogue mode with a non-empty query and list; otherwise the results stay
    // as they are.
    if (text.isEmpty() || !searchesAllCatalogs() || list->rowCount() == 0)
        return;
    SearchOptions options;
    options.text = encodeText(text);
    options.caseSensitive = caseSensitive();
    options.foldersOnly = foldersOnly();
    options.separators = LocaleSeparators::fromSystem();
    options.nameIndexFolder = nameIndexFolder();
    // Hits are collected first, so a catalogue that is not answered returns before the shown
    // results are touched.
    std::vector<ResultRow> found;
    for (int row = 0; row < list->rowCount(); ++row) {
        const CatalogSource source{list->pathAt(row), list->captionAt(row)};
        IndexedSearchResult r = searchWithNameIndex(
            source, static_cast<std::size_t>(row), options,
            [&](const SearchRow& hit) { found.push_back(resultRowOf(hit, source.path)); },
            IndexUse::WhenFaster);
        if (r.status != IndexedSearchResult::Status::Answered)
            return;
    }
    // The old results are replaced in one step, then sorted by the current mode.
    clearResults();
    m_results->appendRows(found);
    m_results->sortByMode(m_results->sortMode());
}

// Moves every row found so far into view in one insertion.
void SearchPage::flushPendingRows() { m_results->showFoundRows(); }

// Every exact match is removed first, then entries are dropped from the end so the new one fits
// under kHistorySize. For example ["b", "a", "c"] with "a" searched becomes ["a", "b", "c"].
void SearchPage::rememberSearch(const QString& text)
{
    for (int i = m_nameCombo->count() - 1; i >= 0; --i)
        if (m_nameCombo->itemText(i) == text)
            m_nameCombo->removeItem(i);
    while (m_nameCombo->count() >= kHistorySize)
        m_nameCombo->removeItem(m_nameCombo->count() - 1);
    m_nameCombo->insertItem(0, text);
    m_nameCombo->setCurrentIndex(0);
    // Setting the edit text after the index keeps the exact text typed.
    m_nameCombo->setEditText(text);
}

// One line per catalogue problem, decoded from catalogue text, shown together in one warning.
void SearchPage::reportProblems(const std::vector<CatalogProblem>& problems)
{
    if (problems.empty())
        return;
    QStringList lines;
    for (const CatalogProblem& problem : problems)
        lines << decodeText(problem.result.message);
    Dialogs::warning(window(), tr("Some catalogs could not be searched in full:") +
                                   QStringLiteral("\n\n") + lines.join(QLatin1Char('\n')));
}

// Acts only when there is a valid current index and a selection, as the popup's enabling checks.
void SearchPage::gotoSelected(bool toFile)
{
    QModelIndex current = m_resultsList->selectionModel()->currentIndex();
    if (current.isValid() && m_resultsList->selectionModel()->hasSelection())
        gotoResult(current.row(), toFile);
}

void SearchPage::gotoResult(int resultRow, bool toFile)
{
    // A copy: the questions and the load below run events.
    const std::optional<ResultRow> found = m_results->rowAt(resultRow);
    if (!found)
        return;
    const ResultRow& row = *found;
    // The row's catalogue by its full path, whatever the list shows as captions.
    const int entry = m_workspace->catalogList()->rowOfPath(row.catalogPath);
    if (entry < 0) {
        Dialogs::information(window(), tr("File not in catalog list"));
        return;
    }
    const int loaded = m_workspace->loadedRow();
    // Moving to another catalogue first closes the loaded one; if closing fails, nothing else
    // happens.
    if (loaded >= 0 && loaded != entry && !m_workspace->closeCatalog())
        return;
    // loadEntry is also called when the row's catalogue is the loaded one; if it fails, nothing is
    // shown.
    if (!m_workspace->loadEntry(entry))
        return;
    const Catalog& catalog = m_workspace->catalog();
    // A folder index past the end of the catalogue as loaded now cannot be shown.
    if (row.folderIndex >= catalog.folders().size()) {
        Dialogs::error(window(), tr("File does not match"));
        return;
    }
    // Goto Folder, and double-clicks on folder rows, only show the folder.
    if (!toFile) {
        m_workspace->requestShowFolder(row.folderIndex);
        return;
    }
    bool inFolder = false;
    // The file is matched by exact name in its encoded form, within that one folder.
    for (const CatalogFileRecord& file : catalog.filesOf(row.folderIndex)) {
        if (file.name() == row.name) {
            inFolder = true;
            break;
        }
    }
    // The folder is still shown before the error, so the user lands near the missing entry.
    if (!inFolder) {
        m_workspace->requestShowFolder(row.folderIndex);
        Dialogs::error(window(), tr("Can't find catalog entry"));
        return;
    }
    // The decoded name is passed so the workspace can pick out the file in the folder.
    m_workspace->requestShowFolder(row.folderIndex, decodeText(row.name));
}

void SearchPage::focusNameIfShown()
{
    // Focus moves only while the page is visible in its window, so a hidden page doesn't take it.
    if (isVisibleTo(window()))
        m_nameCombo->setFocus();
}

void SearchPage::showResultsPopup(const QPoint& pos)
{
    // The menu opens at the click point, mapped from viewport coordinates to the screen.
    m_resultsPopup->popup(m_resultsList->viewport()->mapToGlobal(pos));
}

} // namespace ocat
