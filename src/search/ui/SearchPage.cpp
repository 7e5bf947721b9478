#include "SearchPage.h"

#include "ResultsListModel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace ocat {

SearchPage::SearchPage(QWidget* parent) : QWidget(parent)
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
    m_nameCombo->setInsertPolicy(QComboBox::NoInsert);
    m_nameCombo->setToolTip(tr("Name to search for in file(s)"));
    m_nameCombo->setAccessibleName(tr("Named"));
    namedLabel->setBuddy(m_nameCombo);
    m_searchPathLabel = new QLabel(tr("Search in:"), nameLoc);
    m_searchPathEdit = new QLineEdit(nameLoc);
    m_searchPathEdit->setObjectName(QStringLiteral("SeachPathEdit"));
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

    connect(m_allFilesCheck, &QCheckBox::clicked, this, &SearchPage::scopeChanged);
    for (QCheckBox* box : {m_caseSensitiveCheck, m_foldersOnlyCheck, m_includeSubFoldersCheck})
        connect(box, &QCheckBox::clicked, this, &SearchPage::focusNameIfShown);
    connect(m_clearButton, &QPushButton::clicked, this, &SearchPage::clearResults);
    connect(m_searchButton, &QPushButton::clicked, this, &SearchPage::searchRequested);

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
    for (int c = 0; c < m_results->columnCount(); ++c)
        m_resultsList->setColumnWidth(c, m_results->defaultColumnWidth(c));
    connect(m_resultsList->header(), &QHeaderView::sectionClicked, m_results,
            &SortableListModel::columnClicked);
    m_resultsList->setContextMenuPolicy(Qt::CustomContextMenu);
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
    auto gotoSelected = [this](bool toFile) {
        QModelIndex current = m_resultsList->selectionModel()->currentIndex();
        if (current.isValid())
            emit gotoRequested(current.row(), toFile);
    };
    connect(m_gotoFile, &QAction::triggered, this, [gotoSelected] { gotoSelected(true); });
    connect(m_gotoFolder, &QAction::triggered, this, [gotoSelected] { gotoSelected(false); });
    connect(m_resultsPopup, &QMenu::aboutToShow, this, [this] {
        QModelIndex current = m_resultsList->selectionModel()->currentIndex();
        bool selected = m_resultsList->selectionModel()->hasSelection() && current.isValid();
        const ResultRow* row = selected ? m_results->rowAt(current.row()) : nullptr;
        m_gotoFolder->setEnabled(row != nullptr);
        m_gotoFile->setEnabled(row != nullptr && !row->isFolder);
    });
}

bool SearchPage::searchesAllCatalogs() const { return m_allFilesCheck->isChecked(); }
bool SearchPage::foldersOnly() const { return m_foldersOnlyCheck->isChecked(); }
bool SearchPage::includesSubfolders() const { return m_includeSubFoldersCheck->isChecked(); }
bool SearchPage::caseSensitive() const { return m_caseSensitiveCheck->isChecked(); }

void SearchPage::setSearchFolder(const QString& path) { m_searchPathEdit->setText(path); }
QString SearchPage::searchFolder() const { return m_searchPathEdit->text(); }

void SearchPage::updateControls(bool haveCatalogs, bool entrySelected)
{
    bool all = searchesAllCatalogs();
    m_searchPathLabel->setEnabled(!all);
    m_searchPathEdit->setEnabled(!all);
    m_includeSubFoldersCheck->setEnabled(!all);
    // Greyed like a disabled box, so the folder reads as not in use.
    QPalette pal = m_searchPathEdit->palette();
    QColor base = QApplication::palette().color(all ? QPalette::Button : QPalette::Base);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::Base, base);
    m_searchPathEdit->setPalette(pal);
    m_searchButton->setEnabled((all && haveCatalogs) || entrySelected);
    focusNameIfShown();
}

void SearchPage::clearResults() { m_results->clear(); }

void SearchPage::focusNameIfShown()
{
    if (isVisibleTo(window()))
        m_nameCombo->setFocus();
}

void SearchPage::showResultsPopup(const QPoint& pos)
{
    m_resultsPopup->popup(m_resultsList->viewport()->mapToGlobal(pos));
}

} // namespace ocat
