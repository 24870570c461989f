/*
 * Converts between OLE dates and seconds since 1970, and lets a grid cell be edited as a date and
 * time. An edit starts in createEditor, setEditorData loads the item's number into the box, and
 * setModelData writes the new date back and reports the row. Both conversions use one kept offset,
 * so they stay inverse for whole seconds from 1970 on.
 */
#include "ui/theme/date_time_item.h"

#include <cmath>

#include "base/time_util.h"
#include "ui/grid/grid_ctrl.h"

namespace VRK::UI {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// Seconds from 30 December 1899 to 1 January 1970.
constexpr std::int64_t kOleEpochSeconds = 2209161600;

std::int64_t KeptOffset()
{
    // Read once: a daylight-saving change during the run is not seen.
    static const std::int64_t kept = kOleEpochSeconds - VRK::Util::GetLocalBiasSeconds();
    // The bias is what must be added to local time to get UTC. With a bias of -3600, OLE date
    // 25569.5, noon on 1 January 1970, gives 39600, which is 11:00 UTC.
    return kept;
}

}  // namespace

std::int64_t CVRKDateTimeItem::OleDateToSeconds(double oleDate)
{
    // Non-finite values must go before llround, which has no defined result for them. The upper
    // limit keeps the product near 8.64e16, well inside 64 bits.
    if (!std::isfinite(oleDate) || oleDate <= 0.0 || oleDate > 1.0e12)
        return 0;
    // The nearest whole second: a cell of 09:15:00 is stored a hair below it.
    const std::int64_t seconds = std::llround(oleDate * static_cast<double>(kSecondsPerDay)) - KeptOffset();
    return seconds < 0 ? 0 : seconds;
}

double CVRKDateTimeItem::SecondsToOleDate(std::int64_t seconds)
{
    return static_cast<double>(seconds + KeptOffset()) / static_cast<double>(kSecondsPerDay);
}

QString CVRKDateTimeItem::FormatItem(double oleDate)
{
    return QString::fromStdString(VRK::Util::FormatTime(OleDateToSeconds(oleDate), "dd/MM/yyyy HH:mm:ss", false));
}

void CVRKDateTimeItem::SetItemValue(CVRKPGridItem& item, double oleDate)
{
    // The date's own text, sorted by the date's number.
    item.SetText(FormatItem(oleDate));
    // The number keeps its fraction of a second while the text is rounded, so cells with equal
    // text can still sort apart.
    item.number = oleDate;
    item.isNumber = true;
}

QDateTimeEdit* CVRKDateTimeItem::CreateInPlaceEdit(QWidget* parent)
{
    auto* edit = new QDateTimeEdit(parent);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    edit->setButtonSymbols(QAbstractSpinBox::NoButtons);
    edit->setTimeSpec(Qt::LocalTime);
    return edit;
}

CVRKDateTimeItemDelegate::CVRKDateTimeItemDelegate(CVRKPGridCtrl* grid, QObject* parent)
    : QStyledItemDelegate(parent), m_grid(grid)
{}

// The view's index counts sorted rows, so it is mapped to the source model first. sourceRow is
// written only when the row exists.
CVRKPGridItem* CVRKDateTimeItemDelegate::SourceItem(const QModelIndex& index, int* sourceRow) const
{
    if (m_grid == nullptr)
        return nullptr;
    const QModelIndex source = m_grid->GetSortProxy()->mapToSource(index);
    CVRKPGridRow* row = m_grid->GetGridModel()->GetRow(source.row());
    if (row == nullptr)
        return nullptr;
    if (sourceRow != nullptr)
        *sourceRow = source.row();
    return row->GetItem(source.column());
}

QWidget* CVRKDateTimeItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    return CVRKDateTimeItem::CreateInPlaceEdit(parent);
}

void CVRKDateTimeItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* edit = qobject_cast<QDateTimeEdit*>(editor);
    const CVRKPGridItem* item = SourceItem(index, nullptr);
    if (edit == nullptr || item == nullptr)
        return;
    edit->setDateTime(QDateTime::fromSecsSinceEpoch(CVRKDateTimeItem::OleDateToSeconds(item->number)));
}

void CVRKDateTimeItemDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const
{
    auto* edit = qobject_cast<QDateTimeEdit*>(editor);
    int sourceRow = -1;
    CVRKPGridItem* item = SourceItem(index, &sourceRow);
    // A null item also covers a null grid, which is why m_grid can be used below.
    if (edit == nullptr || item == nullptr)
        return;
    CVRKDateTimeItem::SetItemValue(*item, CVRKDateTimeItem::SecondsToOleDate(edit->dateTime().toSecsSinceEpoch()));
    // This takes the source row, as SetItemValue changes the item without telling the model.
    m_grid->GetGridModel()->RowChanged(sourceRow);
}

}  // namespace VRK::UI
