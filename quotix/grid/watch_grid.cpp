#include "quotix/grid/watch_grid.h"

#include <QApplication>
#include <QCompleter>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStringListModel>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>

#include <algorithm>
#include <cstring>

#include "base/tags.h"
#include "base/text_util.h"
#include "base/wire/tag_value.h"
#include "quotix/grid/instrument_naming.h"
#include "quotix/grid/option_pricer.h"
#include "quotix/grid/watch_grid_commands.h"
#include "quotix/grid/watch_key_controller.h"
#include "ui/host_api_table.h"
#include "ui/grid/grid_item_delegate.h"
#include "ui/grid/grid_sort_proxy.h"
#include "ui/mask_edit.h"
#include "ui/xml/xml_settings.h"

namespace VRK::Quotix {

namespace {
constexpr int kWatchGridKind = 44;  // "Watch" in the grid-kind names
}  // namespace

using UI::CVRKPGridItem;
using UI::CVRKPGridRow;

namespace {

constexpr int kImageSize = 16;
constexpr const char* kWatchNameValue = "WatchName";
constexpr const char* kWatchFilePathValue = "WatchFilePath";
constexpr const char16_t* kDerivativeChainName = u"DerivativeChain";

// The grid's three indicator images: a rise, a fall, no change.
std::vector<QIcon> MakeImages()
{
    std::vector<QIcon> images;
    const auto draw = [](const QColor& color, int kind) {
        QPixmap pixmap(kImageSize, kImageSize);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        QPainterPath path;
        if (kind == 0) {
            path.moveTo(8, 3);
            path.lineTo(14, 12);
            path.lineTo(2, 12);
        } else if (kind == 1) {
            path.moveTo(2, 4);
            path.lineTo(14, 4);
            path.lineTo(8, 13);
        } else {
            path.addRect(3, 7, 10, 3);
        }
        path.closeSubpath();
        painter.drawPath(path);
        return QIcon(pixmap);
    };
    images.push_back(draw(QColor(0, 200, 0), 0));
    images.push_back(draw(QColor(230, 40, 40), 1));
    images.push_back(draw(QColor(160, 160, 160), 2));
    return images;
}

std::uint32_t ThemeColor(std::int32_t colorRef)
{
    return colorRef == -1 ? UI::kNoGridColor : static_cast<std::uint32_t>(colorRef);
}

}  // namespace

// ---- the delegate ------------------------------------------------------------------------------

CWatchGridDelegate::CWatchGridDelegate(CWatchGrid& grid)
    : QStyledItemDelegate(&grid),
      m_grid(grid),
      m_base(std::make_unique<UI::CVRKPGridItemDelegate>(grid.GetSortProxy(), grid.GetGridModel()))
{}

CWatchGridDelegate::~CWatchGridDelegate() = default;

void CWatchGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (option.state.testFlag(QStyle::State_Selected)) {
        const QModelIndex source = m_grid.GetSortProxy()->mapToSource(index);
        const CVRKPGridItem* item =
            source.isValid() ? m_grid.GetGridModel()->PeekCell(source.row(), source.column()) : nullptr;
        if (item != nullptr && IsOwnBackgroundColumn(source.column()) && !CWItem::IsChangeSelectedBackground(*item)) {
            // The highlight stays visible on a selected row: the cell's own colours.
            QStyleOptionViewItem own = option;
            own.palette.setColor(QPalette::Highlight, item->backColor);
            if (item->textColor.isValid())
                own.palette.setColor(QPalette::HighlightedText, item->textColor);
            m_base->paint(painter, own, index);
            return;
        }
    }
    m_base->paint(painter, option, index);
}

QWidget* CWatchGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const int column = m_grid.GetSortProxy()->mapToSource(index).column();
    auto* editor = new UI::CKORVMaskEdit(parent);
    editor->setFrame(false);
    editor->FillAutoCompleteList = [this, column](const QString& text, QStringList& list) {
        return m_grid.FillAutoCompleteList(column, text, list);
    };
    // Key texts are upper case as the master keeps them.
    QObject::connect(editor, &QLineEdit::textEdited, editor, [editor](const QString& text) {
        const QString upper = text.toUpper();
        if (upper != text) {
            const int caret = editor->cursorPosition();
            editor->setText(upper);
            editor->setCursorPosition(caret);
        }
    });
    m_editor = editor;
    m_grid.EditorOpened(editor, column);
    return editor;
}

void CWatchGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* edit = static_cast<UI::CKORVMaskEdit*>(editor);
    edit->setText(index.data(Qt::DisplayRole).toString());
    edit->selectAll();
}

void CWatchGridDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const
{
    const QModelIndex source = m_grid.GetSortProxy()->mapToSource(index);
    CVRKPGridRow* row = m_grid.GetGridModel()->GetRow(source.row());
    const QString text = static_cast<UI::CKORVMaskEdit*>(editor)->text();
    if (CWatchKeyController* keys = m_grid.KeyEntry()) {
        keys->EndKeyEdit(row, source.column(), text);
    } else if (row != nullptr) {
        if (CVRKPGridItem* item = row->GetItem(source.column()))
            item->SetText(text);
        m_grid.RowChanged(row);
    }
}

void CWatchGridDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const
{
    if (editor == m_editor)
        m_editor = nullptr;
    m_grid.EditorClosed();
    QStyledItemDelegate::destroyEditor(editor, index);
}

// ---- the grid ----------------------------------------------------------------------------------

CWatchGrid::CWatchGrid(WatchGridServices services, IWatchGridOwner* owner, QWidget* parent)
    : UI::CKORVUGridCtrl(parent, UI::StoreOwner::Plugin), m_services(std::move(services)), m_owner(owner)
{
    if (!m_services.Clock)
        m_services.Clock = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
    static const GlobalWatchOptions noOptions;
    const GlobalWatchOptions& options = m_services.Options != nullptr ? *m_services.Options : noOptions;
    const UI::CHostApiTable& host = m_services.Host != nullptr ? *m_services.Host : UI::g_HostApiTable;
    m_naming = std::make_unique<CInstrumentNaming>(host, options, m_services.OnWatchRecord);
    m_rows = std::make_unique<CWatchGridRows>(*GetGridModel(), *this, host, m_services.Hub, m_naming.get(), options,
                                              m_services.Clock);
    m_rows->SetWatchCallback(m_services.OnWatchRecord);
    m_rows->SetSheet(this);
    m_greeksFormats = MakeGreeksFormats(m_settings);
    // Of the column-profile store the watch uses only the multiple-sort switch.
    Profile().SetProfileName(u"ColumnProfile");
    SetGridName("Quotix");
    // The kind names the grid in the field chooser's title ("Watch - FieldChoose").
    SetGridKind(kWatchGridKind);
    m_pricer = std::make_unique<OptionPricer>();
    qApp->installEventFilter(this);
    // quote refresh
    m_quoteRefresh = MakeQuoteRefresh(*this);
    // Key entry, keys, mouse and the context menu.
    m_keyEntry.reset(MakeKeyController(*this));
}

CWatchGrid::~CWatchGrid()
{
    qApp->removeEventFilter(this);
    if (m_owner != nullptr)
        m_owner->ReleaseProfile();
}

bool CWatchGrid::FillAutoCompleteList(int column, const QString& text, QStringList& list) const
{
    return m_keyEntry != nullptr && m_keyEntry->FillSuggestions(column, text, list);
}

int CWatchGrid::OnCreate()
{
    if (m_services.Host == nullptr || m_services.Options == nullptr)
        return -1;
    const UI::CHostApiTable& host = *m_services.Host;

    EnableHeaderSort(true);
    horizontalHeader()->setVisible(true);
    horizontalHeader()->setSectionsMovable(true);
    verticalHeader()->setVisible(false);  // the row header is one pixel wide: none
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(m_settings.ShowGridLines != 0);
    m_delegate = new CWatchGridDelegate(*this);
    setItemDelegate(m_delegate);
    GetLockedView()->setItemDelegate(m_delegate);

    m_images = MakeImages();
    CreateColumns();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    ApplyThemeColors();
    // Scrolled to the Greeks, a new watch still shows which contract a row is: its leading
    // contract columns are frozen. A stored watch's settings bring its own count.
    SetFrozenColumns(LeadingContractColumns());
    // The stored settings, read with the watches' options once the commands know them.
    if (m_directory != nullptr)
        LoadWatchSettings(*this, m_directory->Options());
    SyncRowColors();
    m_rows->SetQtyMode(m_columnMode.QtyMode);
    m_rows->SetRollOverSetting(m_settings.RollOver);

    // From now on the host routes the messages addressed to this window to the plug-in.
    Base::CTagValueMessage message(Base::kTagValueModePlain);
    message.Add(Tag::MessageCode, kCodeRegisterWindow);
    message.Add(Tag::PluginWindow,
                static_cast<std::int64_t>(host.RegisterWindow(reinterpret_cast<KorvuWindow>(static_cast<QWidget*>(this)))));
    message.Add(Tag::PluginWindowCallback, static_cast<std::uint64_t>(host.RegisterCallback(
                                               reinterpret_cast<const void*>(m_services.OnPluginMessage))));
    host.CallPluginDataSend(message);
    return 0;
}

void CWatchGrid::CreateColumns()
{
    const UI::CHostApiTable& host = *m_services.Host;
    m_columnMode.QtyMode = host.CallGetOrderLotQty() == u"Qty";
    m_columnMode.ShowStrikeAndOption = host.CallDefaultwatchShow() || m_services.DerivativeChain;
    IWatchGridFile* profile = m_owner != nullptr ? m_owner->Profile() : nullptr;
    CWatchColumnLayout layout(*this, Profile(), m_columnMode, profile != nullptr ? &profile->GridColumnLayouts() : nullptr,
                              [&host](const std::string& text) { host.Log(text.c_str()); });
    // A default width fits its column's widest value and its header as the style lays them
    // out at the grid's font: text margins, the indicator's image and the grid line.
    const ColumnFit fit = [this](int column, const std::u16string& cellText, const std::u16string& header) {
        int width = 0;
        if (!cellText.empty()) {
            QStyleOptionViewItem item;
            initViewItemOption(&item);
            item.features = QStyleOptionViewItem::HasDisplay;
            item.text = QString::fromStdU16String(cellText);
            if (column == WatchCol::Indicator && !m_images.empty()) {
                item.features |= QStyleOptionViewItem::HasDecoration;
                item.icon = m_images.front();
            }
            constexpr int kGridLine = 1;
            width = style()->sizeFromContents(QStyle::CT_ItemViewItem, &item, QSize(), this).width() + kGridLine;
        }
        QHeaderView* columnHeader = horizontalHeader();
        QStyleOptionHeader section;
        section.initFrom(columnHeader);
        section.orientation = Qt::Horizontal;
        section.textAlignment = columnHeader->defaultAlignment();
        section.text = QString::fromStdU16String(header);
        const QSize needed =
            columnHeader->style()->sizeFromContents(QStyle::CT_HeaderSection, &section, QSize(), columnHeader);
        return std::max(width, needed.width());
    };
    layout.CreateColumns(fit, m_greeksFormats);
}

void CWatchGrid::OnSaveColumnProfile()
{
    IWatchGridFile* profile = m_owner != nullptr ? m_owner->Profile() : nullptr;
    if (profile == nullptr)
        return;
    CWatchColumnLayout layout(*this, Profile(), m_columnMode, &profile->GridColumnLayouts(), {});
    if (profile->IsSaving()) {
        layout.SaveColumns([profile](const ColumnLayout& record) { profile->WriteColumnRecord(record); });
    } else {
        // Outside a save the layout waits in memory for the next one.
        layout.SaveColumns({});
        m_rows->MarkModified();
    }
}

void CWatchGrid::SaveColumnRecord(const std::string& key, int column)
{
    IWatchGridFile* profile = m_owner != nullptr ? m_owner->Profile() : nullptr;
    if (profile == nullptr)
        return;
    CWatchColumnLayout layout(*this, Profile(), m_columnMode, &profile->GridColumnLayouts(), {});
    const ColumnLayout& record = layout.SaveColumnRecord(key, column);
    if (profile->IsSaving()) {
        profile->WriteColumnRecord(record);
    } else {
        m_rows->MarkModified();
    }
}

bool CWatchGrid::OnWatchCommand(int id)
{
    const WatchGridMessage* entry = FindWatchGridMessage(id);
    if (entry == nullptr)
        return false;
    if (entry->BaseColumnCommand) {
        OnCommand(id);
        return true;
    }
    return RunWatchGridCommand(*this, *entry, id);
}

bool CWatchGrid::OnUpdateWatchCommand(int id)
{
    const WatchGridMessage* entry = FindWatchGridMessage(id);
    if (entry == nullptr || !entry->HasUpdate)
        return entry != nullptr;
    if (entry->BaseColumnCommand)
        return id == UI::ID_GRID_SHOW_ALL ? OnUpdateShowAll() : OnUpdateRemoveAll();
    return UpdateWatchGridCommand(*this, *entry, id);
}

// ---- settings -------------------------------------------------------------------------------------

void CWatchGrid::SetGridFont(const KorvuLogFont& font)
{
    m_settings.HasFont = true;
    m_settings.GridFont = font;
    QFont result = this->font();
    std::u16string face;
    // The font may sit inside a packed settings record: copy the name out rather than bind
    // a reference to an array that need not be aligned.
    char16_t name[sizeof font.lfFaceName / sizeof(char16_t)];
    std::memcpy(name, font.lfFaceName, sizeof name);
    for (char16_t c : name) {
        if (c == 0)
            break;
        face.push_back(c);
    }
    if (!face.empty())
        result.setFamily(QString::fromStdU16String(face));
    const int height = font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
    if (height > 0)
        result.setPixelSize(height);
    if (font.lfWeight > 0)
        result.setWeight(static_cast<QFont::Weight>(std::clamp(static_cast<int>(font.lfWeight), 1, 1000)));
    result.setItalic(font.lfItalic != 0);
    result.setUnderline(font.lfUnderline != 0);
    result.setStrikeOut(font.lfStrikeOut != 0);
    setFont(result);
    GetLockedView()->setFont(result);
    viewport()->update();
}

KorvuLogFont CWatchGrid::GetGridFont() const
{
    KorvuLogFont result = m_settings.GridFont;
    const QFont current = font();
    const int pixels = current.pixelSize() > 0 ? current.pixelSize() : qRound(current.pointSizeF() * 96.0 / 72.0);
    result.lfHeight = -pixels;
    result.lfWeight = current.weight();
    result.lfItalic = current.italic() ? 1 : 0;
    result.lfUnderline = current.underline() ? 1 : 0;
    result.lfStrikeOut = current.strikeOut() ? 1 : 0;
    std::memset(result.lfFaceName, 0, sizeof result.lfFaceName);
    const std::u16string face = current.family().toStdU16String();
    std::copy_n(face.begin(), std::min<std::size_t>(face.size(), 31), result.lfFaceName);
    return result;
}

void CWatchGrid::SetFrozenColumns(int count)
{
    count = std::max(count, 0);
    m_settings.FrozenColumns = count;
    // Every lock the column table does not give is a freeze, also one a saved layout brought
    // back: the count alone decides which columns stay frozen. All go in one step, and the
    // new ones come in one, so the columns keep their order.
    std::vector<int> thawed;
    for (int column = 0; column < GetColumnCount(); ++column)
        if (IsColumnLocked(column) && !WatchColumnDefault(column, m_columnMode).Locked)
            thawed.push_back(column);
    SetColumnsLocked(thawed, false);
    // The leading shown columns; a hidden column among them freezes with them, so it keeps
    // its place when it is shown again.
    std::vector<int> frozen;
    int shown = 0;
    for (int column : GetColumnOrderArray()) {
        if (shown >= count)
            break;
        if (IsColumnLocked(column))
            continue;
        frozen.push_back(column);
        if (IsColumnVisible(column))
            ++shown;
    }
    SetColumnsLocked(frozen, true);
    AdjustLayout();
    viewport()->update();
}

int CWatchGrid::LeadingContractColumns() const
{
    int count = 0;
    for (int column : GetColumnOrderArray()) {
        if (!IsColumnVisible(column) || WatchColumnDefault(column, m_columnMode).Locked)
            continue;
        if (!IsContractColumn(column) || count == kMaxFrozenColumns)
            break;
        ++count;
    }
    return count;
}

void CWatchGrid::SyncRowColors()
{
    RowColorSettings& colors = m_rows->Tables().Colors;
    colors.DuplicateHighlight = m_settings.DuplicateHighlight;
    colors.DuplicateColor = m_settings.DuplicateColor;
    colors.CallColor = m_settings.CallColor;
    colors.PutColor = m_settings.PutColor;
    colors.ReferenceTextColor = m_referenceTextColor;
}

void CWatchGrid::ApplyOptionColors()
{
    SyncRowColors();
    m_rows->Tables().ApplyOptionColors();
}

void CWatchGrid::ApplyThemeColors()
{
    UI::GridColors colors;
    colors.background = ThemeColor(m_settings.BackColor);
    colors.text = ThemeColor(m_settings.TextColor);
    colors.blocks[0].background = ThemeColor(m_settings.BackColor);
    colors.blocks[0].text = ThemeColor(m_settings.TextColor);
    colors.selection.background = ThemeColor(m_settings.SelectionBackColor);
    colors.selection.text = ThemeColor(m_settings.SelectionTextColor);
    colors.horizontalLine = 0x404040;
    SetColorTheme(colors, 1, 0);
}

void CWatchGrid::LoadWatchRegistry(const std::string& section)
{
    if (m_services.Hub == nullptr)
        return;
    const std::unique_ptr<UI::CVRKPRegistry> registry = m_services.Hub->OpenRegistry(true);
    std::string name;
    if (registry->Open(section) && registry->Read(kWatchNameValue, name))
        GiveWatchName(Util::Utf8ToUtf16(name));
}

void CWatchGrid::SaveWatchRegistry(const std::string& section)
{
    const std::u16string watchName = WatchName();
    if (watchName == kDerivativeChainName)
        return;
    if (m_services.Hub == nullptr)
        return;
    const std::unique_ptr<UI::CVRKPRegistry> registry = m_services.Hub->OpenRegistry(false);
    if (!registry->CreateKey(section))
        return;
    registry->Write(kWatchNameValue, Util::Utf16ToUtf8(watchName));
    registry->Write(kWatchFilePathValue, m_owner != nullptr ? m_owner->WatchFolder() : std::string());
}

// ---- the watch's name and the rows' marks ------------------------------------------------------

std::u16string CWatchGrid::WatchName() const
{
    if (m_givenName.has_value())
        return *m_givenName;
    return m_owner != nullptr ? Util::Utf8ToUtf16(m_owner->WatchName()) : std::u16string();
}

void CWatchGrid::ForgetRowMarks(const CVRKPGridRow* row)
{
    m_highlightRows.erase(row);
    m_blinkRows.erase(row);
}

void CWatchGrid::ClearRowMarks()
{
    m_highlightRows.clear();
    m_blinkRows.clear();
}

void CWatchGrid::SwapRowMarks(const CVRKPGridRow* a, const CVRKPGridRow* b)
{
    for (RowMarks* marks : {&m_highlightRows, &m_blinkRows}) {
        auto mine = marks->extract(a);
        auto theirs = marks->extract(b);
        if (!mine.empty()) {
            mine.key() = b;
            marks->insert(std::move(mine));
        }
        if (!theirs.empty()) {
            theirs.key() = a;
            marks->insert(std::move(theirs));
        }
    }
}

// ---- the view the rows use ---------------------------------------------------------------------

bool CWatchGrid::IsSortedOrGrouped() const
{
    for (int column = 0; column < GetColumnCount(); ++column)
        if (GetColumnState(column) != 0)
            return true;
    return false;
}

void CWatchGrid::ShowRefusal(const std::u16string& text)
{
    m_services.Host->ShowMessageBoxXML(this, kWatchGridCaption, text, 0, 6, 0);
}

void CWatchGrid::SelectCell(CVRKPGridRow* row, int column, bool focus)
{
    SetCurSel(row != nullptr ? row->GetId() : -1, column);
    if (row != nullptr)
        EnsureVisible(row->GetId(), false);
    if (focus)
        setFocus(Qt::OtherFocusReason);
}

// ---- key entry --------------------------------------------------------------------------------

UI::CKORVMaskEdit* CWatchGrid::KeyEditor() const { return m_editor; }

void CWatchGrid::BeginKeyEdit(CVRKPGridRow* row, int column)
{
    if (!IsKeyEditColumn(column) || row == nullptr)
        return;
    if (!IsColumnVisible(column)) {
        // A hidden key column shows for the edit and hides again after it.
        m_shownForEditColumn = column;
        SetColumnVisible(column, true);
        AdjustLayout();
    } else {
        m_shownForEditColumn = -1;
    }
    if (GetCurSel() == nullptr || state() == QAbstractItemView::EditingState || m_rows->IsReadOnly(row, column))
        return;
    if (m_escapeDown) {
        setFocus(Qt::OtherFocusReason);
        return;
    }
    CVRKPGridItem* item = row->GetItem(column);
    if (item == nullptr)
        return;
    item->editable = true;
    const int sourceRow = GetGridModel()->FindRowById(row->GetId());
    const QModelIndex index = GetSortProxy()->mapFromSource(GetGridModel()->index(sourceRow, column));
    if (!index.isValid())
        return;
    setCurrentIndex(index);
    edit(index);
    if (m_editor != nullptr) {
        m_editor->selectAll();
        // The list opens at once, as the typing would open it.
        if (QCompleter* completer = m_editor->GetCompleter()) {
            QStringList list;
            if (FillAutoCompleteList(column, m_editor->text(), list)) {
                if (auto* model = qobject_cast<QStringListModel*>(completer->model()))
                    model->setStringList(list);
                completer->complete();
            }
        }
    }
}

void CWatchGrid::EditorOpened(UI::CKORVMaskEdit* editor, int column)
{
    m_editor = editor;
    Q_UNUSED(column);
}

void CWatchGrid::EditorClosed()
{
    m_editor = nullptr;
    // Key cells open one at a time: the right goes with the editor.
    for (int position = 0; position < GetRowCount(); ++position)
        if (CVRKPGridRow* row = GetRow(position))
            for (int column = 0; column < row->GetItemCount(); ++column)
                if (column != WatchCol::SecurityID)
                    row->GetItem(column)->editable = false;
    if (m_shownForEditColumn >= 0) {
        SetColumnVisible(m_shownForEditColumn, false);
        m_shownForEditColumn = -1;
        AdjustLayout();
    }
}

bool CWatchGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && !key->isAutoRepeat())
            m_escapeDown = event->type() == QEvent::KeyPress;
    }
    return UI::CKORVUGridCtrl::eventFilter(watched, event);
}

}  // namespace VRK::Quotix
