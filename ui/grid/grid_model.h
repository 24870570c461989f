#pragma once
// The component grid's data: columns, and rows of items (text or number, colours, a check
// box) kept in a plain row store, or in virtual mode asked of the grid cell by cell.

#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace VRK::UI {

// One cell. A number sorts as a number and shows with its decimals.
//
// A number's text is made when something reads it (a painted cell, a copy, an export, a
// filter), not when it is written: a quote tick rewrites every cell of a sheet while only
// the few hundred on screen are ever shown.
struct CVRKPGridItem {
    double number = 0.0;
    bool isNumber = false;

private:
    // Beside the number: a quote tick writes these for every cell of a sheet, and a cell's
    // writes in one cache line keep a long sheet's tick from being a walk through memory.
    mutable bool m_textPending = false;  // m_text is still to be made from m_shownNumber
    bool m_textFromNumber = false;
    int m_decimals = 0;
    double m_shownNumber = 0.0;  // the number the text is made from
    std::uint32_t m_textVersion = 0;

public:
    QColor textColor;  // invalid: the grid's colour
    QColor backColor;
    int check = -1;  // -1 no check box, 0 unchecked, 1 checked

    int image = -1;         // the index in the owner's image list, -1 none
    QIcon icon;             // that image, as drawn
    bool editable = false;  // an in-place editor (the column's delegate) may open

    // What the cell shows.
    const QString& Text() const
    {
        if (m_textPending)
            MakeText();
        return m_text;
    }
    // Whether the cell shows nothing, without making a number's text (which is never empty).
    bool IsTextEmpty() const { return !m_textPending && m_text.isEmpty(); }

    void SetText(const QString& value)
    {
        if (m_textFromNumber || m_text != value) {
            m_text = value;
            ++m_textVersion;
        }
        m_textPending = false;
        m_textFromNumber = false;
        isNumber = false;
    }
    // The text is QString::number(value, 'f', decimals)'s, except that a value which rounds
    // to zero shows no sign. Writing `number` afterwards does not change the text.
    void SetNumber(double value, int decimals = 2)
    {
        number = value;
        isNumber = true;
        // Equal numbers show the same text (a negative zero shows no sign either).
        if (m_textFromNumber && m_shownNumber == value && m_decimals == decimals)
            return;
        m_shownNumber = value;
        m_decimals = decimals;
        m_textPending = true;
        m_textFromNumber = true;
        ++m_textVersion;
    }

    // Whether anything the cell shows or sorts by changed since the last call.
    bool TakeChange();

private:
    void MakeText() const;

    // What the views were last told about; the colours and the image are written straight
    // into the fields above, so a change is found by comparing.
    struct Reported {
        double number = 0.0;
        QRgba64 textColor{};
        QRgba64 backColor{};
        qint64 icon = 0;
        std::uint32_t textVersion = 0;
        int check = -1;
        bool isNumber = false;
        bool textColorValid = false;
        bool backColorValid = false;
    };

    mutable QString m_text;
    Reported m_reported;
};

constexpr std::size_t kNumberTextChars = 48;
constexpr qsizetype kReservedCellChars = 16;
// A number with the given decimals as SetNumber shows it, written into the buffer; the
// length, or -1 where the value or the decimals are outside the quick road's reach (not
// finite, more than 15 decimals, or more than 15 significant digits before rounding).
qsizetype FormatFixedNumber(char (&buffer)[kNumberTextChars], double value, int decimals);

// Thread: the UI thread's (owned by the model).
class CVRKPGridRow {
public:
    CVRKPGridRow(int id, int columns) : m_id(id), m_items(static_cast<size_t>(columns)) {}
    int GetId() const { return m_id; }
    CVRKPGridItem* GetItem(int column)
    {
        return column >= 0 && column < static_cast<int>(m_items.size()) ? &m_items[static_cast<size_t>(column)]
                                                                        : nullptr;
    }
    const CVRKPGridItem* GetItem(int column) const
    {
        return column >= 0 && column < static_cast<int>(m_items.size()) ? &m_items[static_cast<size_t>(column)]
                                                                        : nullptr;
    }
    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    void EnsureColumns(int columns)
    {
        if (static_cast<int>(m_items.size()) < columns)
            m_items.resize(static_cast<size_t>(columns));
    }
    void* GetData() const { return m_data; }
    void SetData(void* data) { m_data = data; }

private:
    int m_id;
    std::vector<CVRKPGridItem> m_items;
    void* m_data = nullptr;
};

// Thread: the UI thread's; workers hand their data to it first.
class CVRKPGridModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    using VirtualCellFn = std::function<void(int row, int column, CVRKPGridItem& item)>;

    explicit CVRKPGridModel(QObject* parent = nullptr);
    ~CVRKPGridModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void InsertColumn(int index, const QString& title, int image);
    QString GetColumnTitle(int column) const;
    void SetColumnTitle(int column, const QString& title);
    int GetColumnAlign(int column) const;
    void SetColumnAlign(int column, int align);

    CVRKPGridRow* AddRow();
    // Inserts before the given row position (the end when out of range).
    CVRKPGridRow* InsertRow(int position);
    bool RemoveRow(int position);
    void RemoveAll();
    CVRKPGridRow* GetRow(int position) const;
    // The row's position, -1 when it is not in the grid.
    int FindRowById(int id) const;
    // Tells the views the row's cells changed: only the runs of cells that did, unless
    // `inSight` is false (no view shows the row now), when the whole row is told without
    // looking at its cells; a cell then seen unchanged may be repainted once more later.
    void RowChanged(int position, bool inSight = true);

    // Virtual mode: the count of rows and each cell come from the grid on demand.
    void SetVirtualMode(VirtualCellFn cell);
    bool IsVirtualMode() const { return static_cast<bool>(m_virtualCell); }
    void SetVirtualRowCount(int count);
    // The cell a view or the sort reads (a fresh one in virtual mode).
    CVRKPGridItem GetCell(int row, int column) const;
    const CVRKPGridItem* PeekCell(int row, int column) const;

private:
    struct ColumnInfo {
        QString title;
        int image = -1;
        int align = 0;
    };
    std::vector<ColumnInfo> m_columns;
    std::vector<std::unique_ptr<CVRKPGridRow>> m_rows;
    std::unordered_map<int, int> m_positionOfId;  // rebuilt lazily after inserts and removals
    mutable bool m_positionsStale = false;
    int m_nextRowId = 1;
    VirtualCellFn m_virtualCell;
    int m_virtualRows = 0;
};

}  // namespace VRK::UI
