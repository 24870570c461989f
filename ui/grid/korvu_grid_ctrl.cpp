#include "ui/grid/korvu_grid_ctrl.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QScrollBar>

#include <algorithm>

#include "base/wire/tag_value.h"
#include "platform/file_util.h"
#include "ui/host_api_table.h"
#include "ui/grid/field_choose.h"

namespace VRK::UI {

namespace {

QColor ColorFromRef(std::uint32_t value, const QColor& fallback)
{
    if (value == kNoGridColor)
        return fallback;
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

constexpr int kSizeToTextMargin = 15;

}  // namespace

QString GetGridCommandCaption(int id)
{
    switch (id) {
    case ID_GRID_FIELD_CHOOSE:
        return QStringLiteral("Field Choose");
    case ID_GRID_SHOW_ALL:
        return QStringLiteral("Show All");
    case ID_GRID_REMOVE_ALL:
        return QStringLiteral("Remove All");
    case ID_GRID_REMOVE_SORT:
        return QStringLiteral("Remove Sort");
    case ID_GRID_SIZE_TO_FIT:
        return QStringLiteral("Size To Fit");
    case ID_GRID_SAVE_COLUMN_PROFILE:
        return QStringLiteral("Save Column Profile");
    case ID_GRID_RESET:
        return QStringLiteral("Reset");
    case ID_GRID_RESET_FILTER:
        return QStringLiteral("Reset Filter");
    case ID_GRID_SHOW_FILTER:
        return QStringLiteral("Show Filter");
    case ID_GRID_SIZE_TO_ALL:
        return QStringLiteral("Size To All");
    case ID_GRID_SIZE_TO_HEADER:
        return QStringLiteral("Size To Header");
    default:
        return {};
    }
}

CKORVUGridCtrl::CKORVUGridCtrl(QWidget* parent, StoreOwner owner)
    : CVRKPGridCtrl(parent), m_profile(*this, Platform::ApplicationFolder(), owner)
{
    setAlternatingRowColors(false);
    for (QHeaderView* header : {static_cast<QHeaderView*>(GetGridHeader()), GetLockedView()->horizontalHeader()}) {
        header->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(header, &QWidget::customContextMenuRequested, this, [this, header](const QPoint& at) {
            QMenu menu(this);
            FillColumnHeaderMenu(&menu);
            if (!menu.isEmpty())
                menu.exec(header->mapToGlobal(at));
        });
    }
}

CKORVUGridCtrl::~CKORVUGridCtrl() = default;

void CKORVUGridCtrl::Reselect(int rowId, int column)
{
    if (rowId >= 0)
        SetCurSel(rowId, column);
    else
        SetCurSel(-1);
}

void CKORVUGridCtrl::SetSortColumn(int column, bool ascending, bool add)
{
    const int rowId = GetCurSelRowId();
    CVRKPGridCtrl::SetSortColumn(column, ascending, add);
    Reselect(rowId, column);
    AdjustLayout();
}

void CKORVUGridCtrl::ToggleSortColumn(int column)
{
    if (!IsHeaderSortEnabled())
        return;
    const SortStep step = NextSortStep(GetColumnState(column), IsMultipleSort());
    if (!step.remove) {
        SetSortColumn(column, step.ascending, step.add);
        return;
    }
    const int rowId = GetCurSelRowId();
    const int currentColumn = GetCurSelColumn();
    RemoveSortColumn(column);
    Reselect(rowId, currentColumn);
    AdjustLayout();
}

void CKORVUGridCtrl::SetColorTheme(const GridColors& colors, int redraw, int other)
{
    m_colors = colors;
    const GridColors applied = PrepareGridColors(colors);
    // The sheet first: a new sheet puts back the palette the grid had when the old one
    // came, which would undo the colours below.
    if (applied.horizontalLine != kNoGridColor)
        setStyleSheet(QStringLiteral("QTableView { gridline-color: %1; }")
                          .arg(ColorFromRef(applied.horizontalLine, Qt::gray).name()));
    QPalette palette = this->palette();
    const QColor background = ColorFromRef(applied.background, palette.color(QPalette::Base));
    palette.setColor(QPalette::Base, ColorFromRef(applied.blocks[0].background, background));
    palette.setColor(QPalette::Window, background);
    const QColor text = ColorFromRef(applied.text, palette.color(QPalette::Text));
    palette.setColor(QPalette::Text, ColorFromRef(applied.blocks[0].text, text));
    palette.setColor(QPalette::Highlight,
                     ColorFromRef(applied.selection.background, palette.color(QPalette::Highlight)));
    palette.setColor(QPalette::HighlightedText,
                     ColorFromRef(applied.selection.text, palette.color(QPalette::HighlightedText)));
    palette.setColor(QPalette::Button, ColorFromRef(applied.blocks[5].background, palette.color(QPalette::Button)));
    palette.setColor(QPalette::ButtonText, ColorFromRef(applied.blocks[5].text, palette.color(QPalette::ButtonText)));
    setPalette(palette);
    GetLockedView()->setPalette(palette);
    if (redraw != 0)
        viewport()->update();
}

void CKORVUGridCtrl::AdjustLayout()
{
    // One pass per request, even when a step inside asks for another.
    if (m_layoutRunning)
        return;
    m_layoutRunning = true;
    CVRKPGridCtrl::AdjustLayout();
    m_layoutRunning = false;
}

void CKORVUGridCtrl::EnsureVisible(int rowId, bool expandParents)
{
    GetSortProxy()->FlushChangedRows();  // the row's place after its latest change
    if (rowHeight(0) <= 0 && GetRowCount() > 0 && !GetSortProxy()->rowCount())
        return;
    const int sourceRow = GetGridModel()->FindRowById(rowId);
    if (sourceRow < 0)
        return;
    int column = GetCurSelColumn();
    if (column < 0)
        column = horizontalHeader()->logicalIndexAt(0) >= 0 ? horizontalHeader()->logicalIndexAt(0) : 0;
    const QModelIndex index = GetSortProxy()->mapFromSource(GetGridModel()->index(sourceRow, column));
    if (index.isValid())
        scrollTo(index, QAbstractItemView::EnsureVisible);
}

bool CKORVUGridCtrl::RedrawRowIfVisible(CVRKPGridRow* row)
{
    if (row == nullptr)
        return false;
    const QRect rect = GetRowRect(row->GetId());
    if (rect.isEmpty())
        return false;
    const QRect area = GetGridRect();
    if (!RowOverlapsArea(rect.top(), rect.bottom(), area.top(), area.bottom()))
        return false;
    viewport()->update(rect);
    GetLockedView()->viewport()->update(QRect(0, rect.top(), GetLockedView()->viewport()->width(), rect.height()));
    return true;
}

void CKORVUGridCtrl::OnCommand(int id)
{
    switch (id) {
    case ID_GRID_RESET:
        OnReset();
        break;
    case ID_GRID_FIELD_CHOOSE:
        OnFieldChoose();
        break;
    case ID_GRID_SHOW_ALL:
        OnShowAll();
        break;
    case ID_GRID_REMOVE_ALL:
        OnRemoveAll();
        break;
    case ID_GRID_SIZE_TO_FIT:
        OnSizeToFit();
        break;
    case ID_GRID_SIZE_TO_ALL:
        OnSizeToAll();
        break;
    case ID_GRID_SIZE_TO_HEADER:
        OnSizeToHeader();
        break;
    case ID_GRID_SAVE_COLUMN_PROFILE:
        OnSaveColumnProfile();
        break;
    case ID_GRID_REMOVE_SORT:
        OnRemoveSort();
        break;
    case ID_GRID_RESET_FILTER:
        OnResetFilter();
        break;
    case ID_GRID_SHOW_FILTER:
        OnShowFilter();
        break;
    default:
        break;
    }
}

void CKORVUGridCtrl::AddColumnHeaderCommands(QMenu* menu, const std::vector<int>& ids)
{
    for (const int id : ids) {
        QAction* action = menu->addAction(GetGridCommandCaption(id));
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        switch (id) {
        case ID_GRID_SHOW_FILTER:
            connect(menu, &QMenu::aboutToShow, action, [this, action] { action->setText(OnUpdateShowFilter()); });
            break;
        case ID_GRID_SHOW_ALL:
            connect(menu, &QMenu::aboutToShow, action, [this, action] { action->setEnabled(OnUpdateShowAll()); });
            break;
        case ID_GRID_REMOVE_ALL:
            connect(menu, &QMenu::aboutToShow, action, [this, action] { action->setEnabled(OnUpdateRemoveAll()); });
            break;
        case ID_GRID_RESET_FILTER:
            connect(menu, &QMenu::aboutToShow, action, [this, action] { action->setEnabled(OnUpdateResetFilter()); });
            break;
        default:
            break;
        }
    }
}

void CKORVUGridCtrl::FillColumnHeaderMenu(QMenu* menu)
{
    QMenu* columns = menu->addMenu(QStringLiteral("Column Header"));
    AddColumnHeaderCommands(
        columns, {ID_GRID_FIELD_CHOOSE, ID_GRID_SHOW_ALL, ID_GRID_REMOVE_ALL, ID_GRID_REMOVE_SORT, ID_GRID_SIZE_TO_FIT,
                  ID_GRID_SIZE_TO_ALL, ID_GRID_SIZE_TO_HEADER, ID_GRID_SAVE_COLUMN_PROFILE, ID_GRID_RESET});
    AddColumnHeaderCommands(menu, {ID_GRID_SHOW_FILTER, ID_GRID_RESET_FILTER});
}

void CKORVUGridCtrl::OnSaveColumnProfile()
{
    const auto& descriptors = m_profile.GetDescriptors();
    if (descriptors.empty())
        return;  // a grid without profile columns keeps no profile
    for (const auto& [number, descriptor] : descriptors)
        m_profile.SaveColumnSettings(descriptor.columnKey, &descriptor.columnIndex);
    m_profile.SaveMultipleSort();
    m_profile.SaveColumnProfile();
}

void CKORVUGridCtrl::OnReset()
{
    OnRemoveAll();
    const auto& descriptors = m_profile.GetDescriptors();
    for (int column = 0; column < GetColumnCount(); ++column) {
        const auto found = descriptors.find(column);
        if (found == descriptors.end())
            continue;  // a column without a descriptor stays hidden
        if (found->second.visible != 0) {
            SetColumnVisible(column, true);
            SetColumnWidth(column, found->second.defaultWidth);
            CVRKPGridCtrl::RemoveSortColumn(column);
        } else {
            SetColumnVisible(column, false);
        }
    }
    AdjustLayout();
}

void CKORVUGridCtrl::OnFieldChoose() { CFieldChoose::Run(*this); }

void CKORVUGridCtrl::OnShowAll()
{
    for (int column = 0; column < GetColumnCount(); ++column)
        if (!IsColumnVisible(column))
            SetColumnVisible(column, true);
    AdjustLayout();
}

void CKORVUGridCtrl::OnRemoveAll()
{
    for (int column = 0; column < GetColumnCount(); ++column)
        if (IsColumnVisible(column))
            SetColumnVisible(column, false);
    AdjustLayout();
}

void CKORVUGridCtrl::OnSizeToFit()
{
    SizeToFit();
    AdjustLayout();
}

void CKORVUGridCtrl::OnSizeToAll()
{
    SizeColumnsToText(false);
    AdjustLayout();
}

void CKORVUGridCtrl::OnSizeToHeader()
{
    SizeColumnsToText(true);
    AdjustLayout();
}

void CKORVUGridCtrl::SizeColumnsToText(bool headerOnly)
{
    const QFontMetrics metrics(font());
    const QFontMetrics headerMetrics(horizontalHeader()->font());
    const int columns = GetColumnCount();
    std::vector<int> widths(static_cast<size_t>(columns), 0);
    if (!headerOnly) {
        const CVRKPGridModel* model = GetGridModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            for (int column = 0; column < columns; ++column) {
                if (IsColumnLocked(column))
                    continue;
                const int width = metrics.horizontalAdvance(model->GetCell(row, column).Text()) + kSizeToTextMargin;
                widths[static_cast<size_t>(column)] = std::max(widths[static_cast<size_t>(column)], width);
            }
        }
    }
    for (int column = 0; column < columns; ++column) {
        const int width = headerMetrics.horizontalAdvance(
                              GetSortProxy()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()) +
                          kSizeToTextMargin;
        widths[static_cast<size_t>(column)] = std::max(widths[static_cast<size_t>(column)], width);
    }
    for (int column = 0; column < columns; ++column)
        SetColumnWidth(column, std::max(widths[static_cast<size_t>(column)], GetMinColumnWidth()));
}

void CKORVUGridCtrl::OnResetFilter()
{
    SetCurSel(-1);
    OnFilterBarClearAll();
    AdjustLayout();
}

void CKORVUGridCtrl::OnShowFilter()
{
    if (IsFilterBarShown()) {
        OnFilterBarClearAll();
        EnableFilterBar(false);
    } else {
        EnableFilterBar(true);
    }
    AdjustLayout();
}

QString CKORVUGridCtrl::OnUpdateShowFilter() const
{
    return IsFilterBarShown() ? QStringLiteral("Hide Filter") : QStringLiteral("Show Filter");
}

void CKORVUGridCtrl::OnRemoveSort()
{
    const int rowId = GetCurSelRowId();
    const int column = GetCurSelColumn();
    RemoveAllSortColumns();
    AdjustLayout();
    if (rowId >= 0)
        SetCurSel(rowId, column);
}

void CKORVUGridCtrl::AppendClipboardData(std::unique_ptr<std::uint8_t[]> bytes, std::uint32_t length)
{
    m_pending.Append(std::move(bytes), length);
}

bool CKORVUGridCtrl::FlushClipboardData()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) {
        m_pending.Clear();
        return false;
    }
    // The formats already on the clipboard stay beside ours.
    auto* data = new QMimeData;
    if (const QMimeData* old = clipboard->mimeData()) {
        for (const QString& format : old->formats())
            data->setData(format, old->data(format));
    }
    data->setData(QString::fromLatin1(kKorvClipboardMime), QByteArray(reinterpret_cast<const char*>(m_pending.Data()),
                                                                      static_cast<qsizetype>(m_pending.Length())));
    clipboard->setMimeData(data);
    m_pending.Clear();
    return true;
}

QByteArray CKORVUGridCtrl::ReadPrivateData(const QMimeData* data)
{
    if (data == nullptr || !data->hasFormat(QString::fromLatin1(kKorvClipboardMime)))
        return {};
    return data->data(QString::fromLatin1(kKorvClipboardMime));
}

std::uint16_t CKORVUGridCtrl::PasteRecord(Base::CTagValueReader* reader)
{
    return reader == nullptr ? 0 : ConsumeWholeRecord(*reader, reader->GetEnd());
}

bool CKORVUGridCtrl::PasteFromClipboard()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr)
        return false;
    const QByteArray bytes = ReadPrivateData(clipboard->mimeData());
    if (bytes.isEmpty())
        return false;
    WalkPastedMessages(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()),
                       [this](Base::CTagValueReader& reader) { return PasteRecord(&reader); });
    return true;
}

bool CKORVUGridCtrl::PreTranslateMessage(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const GridKeyAction action =
        DecideGridKey(event->key(), modifiers.testFlag(Qt::ControlModifier), modifiers.testFlag(Qt::AltModifier),
                      modifiers.testFlag(Qt::ShiftModifier), state() == QAbstractItemView::EditingState,
                      QApplication::activePopupWidget() != nullptr);
    switch (action) {
    case GridKeyAction::Copy:
        CopyToClipboard(false);
        return true;
    case GridKeyAction::Cut:
        CopyToClipboard(true);
        return true;
    case GridKeyAction::Paste:
        PasteFromClipboard();
        return true;
    default:
        return false;
    }
}

bool CKORVUGridCtrl::event(QEvent* event)
{
    // The clipboard keys are the grid's own, ahead of any window shortcut.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers();
        const GridKeyAction action =
            DecideGridKey(key->key(), modifiers.testFlag(Qt::ControlModifier), modifiers.testFlag(Qt::AltModifier),
                          modifiers.testFlag(Qt::ShiftModifier), state() == QAbstractItemView::EditingState,
                          QApplication::activePopupWidget() != nullptr);
        if (action == GridKeyAction::Copy || action == GridKeyAction::Cut || action == GridKeyAction::Paste) {
            event->accept();
            return true;
        }
    }
    return CVRKPGridCtrl::event(event);
}

void CKORVUGridCtrl::keyPressEvent(QKeyEvent* event)
{
    if (PreTranslateMessage(event)) {
        event->accept();
        return;
    }
    CVRKPGridCtrl::keyPressEvent(event);
}

void CKORVUGridCtrl::focusInEvent(QFocusEvent* event)
{
    CVRKPGridCtrl::focusInEvent(event);
    if (g_HostApiTable.ApplicationFocus != nullptr)
        g_HostApiTable.ApplicationFocus(this, 0);
}

void CKORVUGridCtrl::paintEvent(QPaintEvent* event)
{
    if (event->region().isEmpty())
        return;  // nothing to paint
    CVRKPGridCtrl::paintEvent(event);
}

}  // namespace VRK::UI
