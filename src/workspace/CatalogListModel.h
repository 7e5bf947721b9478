#pragma once

#include "widgets/SortableListModel.h"

#include <QIcon>

#include <cstdint>
#include <string>
#include <vector>

namespace ocat {

// The list of open catalogues (CatsView): one entry per .cdc file, columns
// "Name" (file name or full path, by the display mode) and "Modified" (the
// text the window sets). The full path is an entry's identity. The loaded
// entry is tracked by identity, so sorting the list never makes it
// designate another catalogue; it is shown in bold.
class CatalogListModel : public SortableListModel {
    Q_OBJECT
public:
    enum ColumnIndex { NameColumn = 0, ModifiedColumn = 1 };

    explicit CatalogListModel(QObject* parent = nullptr);

    // Captions show full paths (true) or file names only (false, at start).
    void setShowFullPaths(bool fullPaths);
    bool showFullPaths() const { return m_fullPaths; }

    // Appends an entry, unsorted; returns its row. Duplicates are the
    // caller's business (see rowOfPath).
    int addEntry(const std::string& path, const std::string& modifiedText);
    void removeEntry(int row);
    void clear();

    // Row of the entry whose path equals this one exactly (case-sensitive), or -1.
    int rowOfPath(const std::string& path) const;
    const std::string& pathAt(int row) const;
    const std::string& modifiedTextAt(int row) const;
    void setModifiedText(int row, const std::string& text);
    // Gives an entry a new path (Save As); it stays the same entry.
    void setPath(int row, const std::string& path);
    // The caption bytes the entry shows in the current display mode.
    std::string captionAt(int row) const;

    // The entry of the loaded catalogue, -1 when none; it follows its entry
    // across sorts and removals of other entries.
    int loadedRow() const;
    void setLoadedRow(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

protected:
    std::vector<std::uint32_t> sortedRows(SortMode mode) const override;
    void applyRowOrder(const std::vector<std::uint32_t>& order) override;

private:
    struct Entry {
        std::string path;
        std::string modified;
        std::uint64_t id;
    };
    bool validRow(int row) const
    {
        return row >= 0 && static_cast<std::size_t>(row) < m_entries.size();
    }

    std::vector<Entry> m_entries;
    std::uint64_t m_nextId = 1;
    std::uint64_t m_loadedId = 0; // 0: nothing loaded
    bool m_fullPaths = false;
    QIcon m_icon;
};

// The file-name part of a catalogue path (after the last "/").
std::string catalogFileName(const std::string& path);

} // namespace ocat
