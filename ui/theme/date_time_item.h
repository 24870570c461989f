#pragma once
// The grid's date-time cell: an OLE date (days since 30 December 1899, local time) shown
// as "dd/MM/yyyy HH:mm:ss" local time, edited in a date-time box with a calendar pop-up,
// 24-hour time with seconds, no check box and no spin buttons.

#include <QDateTimeEdit>
#include <QStyledItemDelegate>

#include <cstdint>

#include "ui/grid/grid_model.h"

namespace VRK::UI {

class CVRKPGridCtrl;

// Thread: UI (the kept bias is read once per process).
class CVRKDateTimeItem {
public:
    static constexpr const char* kClassName = "CVRKDateTimeItem";

    // Seconds since 1970 of an OLE date; before 1970 (and an empty value) the epoch.
    static std::int64_t OleDateToSeconds(double oleDate);
    static double SecondsToOleDate(std::int64_t seconds);
    // The cell's text.
    static QString FormatItem(double oleDate);
    // Puts an OLE date into a grid item: the number sorts, the text shows.
    static void SetItemValue(CVRKPGridItem& item, double oleDate);
    // The in-place editor.
    static QDateTimeEdit* CreateInPlaceEdit(QWidget* parent);
};

// The delegate of a date-time column: edits a row's item in place. Thread: UI.
class CVRKDateTimeItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CVRKDateTimeItemDelegate(CVRKPGridCtrl* grid, QObject* parent = nullptr);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    CVRKPGridItem* SourceItem(const QModelIndex& index, int* sourceRow) const;
    CVRKPGridCtrl* m_grid;
};

}  // namespace VRK::UI
