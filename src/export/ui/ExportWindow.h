#pragma once

#include "catalog/Catalog.h"
#include "export/Listing.h"

#include <QDialog>
#include <QString>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace ocat {

class Gauge;
class ListingView;
class UpDownArrows;

// The Export window: the options of a text listing of the loaded catalogue,
// a preview that can be shown or hidden, copying to the clipboard and saving
// to a text file. One window serves the whole run of the program, so the
// options and the last preview are kept from one opening to the next.
class ExportWindow : public QDialog {
    Q_OBJECT
public:
    explicit ExportWindow(QWidget* parent = nullptr);

    // What the next opening lists: the loaded catalogue, the folder selected
    // in the main window's tree (kNoFolder: none) and the text of its search
    // folder box. The catalogue must outlive the opening.
    void setSource(const Catalog* catalog, std::uint32_t selectedFolder, const QString& searchFolderText);

    // The listing the current options describe.
    ListingOptions listingOptions() const;
    bool previewShown() const;
    bool generating() const { return m_generating; }

    // ---- commands (the buttons and arrows) ----
    void togglePreview();
    // Makes the listing again from the current options and shows it.
    void updatePreview();
    // Regenerates only when "Auto preview" is ticked and the preview shown.
    void autoPreview();
    void stepLevel(bool up);
    // Asks for a file and saves the listing of the current options there.
    void saveListing();
    void selectAllPreview();
    void copyPreview();

    // Window heights with the preview hidden and shown.
    static constexpr int kCollapsedHeight = 225;
    static constexpr int kExpandedHeight = 500;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildOptions();
    void buildPreview();
    void prepareForShow();
    void indentChanged();
    void detailsChanged();
    void fixedFontChanged();
    void setLevelText(const QString& text);
    bool writeListing(const QString& fileName);

    const Catalog* m_catalog = nullptr;
    std::uint32_t m_selectedFolder = kNoFolder;
    QString m_searchFolderText;
    std::uint32_t m_deepestLevel = 0;
    bool m_generating = false;

    QWidget* m_optionsPanel = nullptr;
    QCheckBox* m_showDirs = nullptr;
    QCheckBox* m_showFiles = nullptr;
    QCheckBox* m_fullPaths = nullptr;
    QLineEdit* m_level = nullptr;
    UpDownArrows* m_levelArrows = nullptr;
    QCheckBox* m_currentDir = nullptr;
    QLabel* m_currentDirLabel = nullptr;
    QCheckBox* m_detailSize = nullptr;
    QCheckBox* m_detailDate = nullptr;
    QTabWidget* m_format = nullptr;
    QWidget* m_columnsPage = nullptr;
    QWidget* m_customPage = nullptr;
    QLineEdit* m_pathWidth = nullptr;
    QLineEdit* m_sizeWidth = nullptr;
    QLineEdit* m_dateWidth = nullptr;
    QComboBox* m_sizeJustify = nullptr;
    QComboBox* m_dateJustify = nullptr;
    QCheckBox* m_indentDirs = nullptr;
    QComboBox* m_dirSpaces = nullptr;
    QComboBox* m_detailSpaces = nullptr;
    QPushButton* m_previewButton = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_close = nullptr;

    QWidget* m_previewPanel = nullptr;
    ListingView* m_preview = nullptr;
    QCheckBox* m_fixed = nullptr;
    QCheckBox* m_autoPreview = nullptr;
    QPushButton* m_update = nullptr;
    Gauge* m_gauge = nullptr;
    QPushButton* m_selectAll = nullptr;
    QPushButton* m_copy = nullptr;
};

} // namespace ocat
