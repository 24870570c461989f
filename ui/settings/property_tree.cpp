/*
 * Shows a property list as rows of a two-column tree and lets the user edit one value at a time in
 * place. Each row keeps a raw pointer to its list item, so rows must be rebuilt when the list
 * frees its items; the list's layout callback triggers that. An edit runs from CreateInPlaceEdit,
 * which picks an editor by the item's kind and value type, through CommitOpenEditor, which parses
 * the input, to the list's CommitEdit, whose callback comes back as the PropertyChanged signal.
 * Colour and font items skip the in-place editor and commit straight from a chooser. The open
 * editor, its item and its row are tracked together and cleared together.
 */
#include "ui/settings/property_tree.h"

#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleValidator>
#include <QFontDialog>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <QTimeEdit>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

namespace VRK::UI {

namespace {

// The data role under which column 0 of a row stores the pointer to its CVRKPProp.
constexpr int kItemRole = Qt::UserRole + 1;

QString ToQ(const std::u16string& text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

std::u16string FromQ(const QString& text) { return text.toStdU16String(); }

// Reads red from the lowest byte, so 0x00FF8040 becomes 64, 128, 255. The automatic colour has no
// components of its own and must be handled before calling this.
QColor ColorFromRef(std::uint32_t color)
{
    return QColor(static_cast<int>(color & 0xFFu), static_cast<int>((color >> 8) & 0xFFu),
                  static_cast<int>((color >> 16) & 0xFFu));
}

// The top byte stays zero, so a colour picked by the user can never equal kAutomaticColor.
std::uint32_t RefFromColor(const QColor& color)
{
    return static_cast<std::uint32_t>(color.red()) | static_cast<std::uint32_t>(color.green()) << 8 |
           static_cast<std::uint32_t>(color.blue()) << 16;
}

}  // namespace

QFont FontFromLogFont(const LOGFONTW& font)
{
    QFont result;
    std::u16string face;
    for (char16_t c : font.lfFaceName) {
        if (c == 0)
            break;
        face.push_back(c);
    }
    if (!face.empty())
        result.setFamily(ToQ(face));
    // A negative height is the character height in pixels, a positive one the cell height.
    const int height = font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
    if (height > 0)
        result.setPixelSize(height);
    // A weight of 0 leaves the QFont default in place; others are clamped to the 1 to 1000 range
    // that QFont accepts.
    if (font.lfWeight > 0)
        result.setWeight(static_cast<QFont::Weight>(std::clamp(static_cast<int>(font.lfWeight), 1, 1000)));
    result.setItalic(font.lfItalic != 0);
    result.setUnderline(font.lfUnderline != 0);
    result.setStrikeOut(font.lfStrikeOut != 0);
    return result;
}

LOGFONTW LogFontFromFont(const QFont& font, const LOGFONTW& base)
{
    // Starting from the base keeps the fields that are not set below as they were.
    LOGFONTW result = base;
    // pixelSize is -1 for a font sized in points, so the size is converted at 96 dots per inch: 9
    // points become 12 pixels.
    const int pixels = font.pixelSize() > 0 ? font.pixelSize() : qRound(font.pointSizeF() * 96.0 / 72.0);
    // Negative marks it as character height, the form FontFromLogFont reads back to the same pixel
    // size.
    result.lfHeight = -pixels;
    result.lfWeight = font.weight();
    result.lfItalic = font.italic() ? 1 : 0;
    result.lfUnderline = font.underline() ? 1 : 0;
    result.lfStrikeOut = font.strikeOut() ? 1 : 0;
    std::memset(result.lfFaceName, 0, sizeof result.lfFaceName);
    const std::u16string face = FromQ(font.family());
    // At most 31 characters go into the zeroed array, so a longer family name is cut and the
    // terminating null stays.
    std::copy_n(face.begin(), std::min<std::size_t>(face.size(), 31), result.lfFaceName);
    return result;
}

PropertyTree::PropertyTree(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    auto* tools = new QToolBar(this);
    m_byGroupAction = tools->addAction(tr("Categorized"));
    m_byNameAction = tools->addAction(tr("Alphabetical"));
    m_byGroupAction->setCheckable(true);
    m_byNameAction->setCheckable(true);
    m_byGroupAction->setChecked(true);
    connect(m_byGroupAction, &QAction::triggered, this, [this] { SetGroupView(true); });
    connect(m_byNameAction, &QAction::triggered, this, [this] { SetGroupView(false); });
    layout->addWidget(tools);

    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(QStringLiteral("Search"));
    connect(m_search, &QLineEdit::textChanged, this, &PropertyTree::SetFilter);
    layout->addWidget(m_search);

    m_tree = new QTreeWidget(this);
    m_tree->setColumnCount(2);
    m_tree->setHeaderLabels({QStringLiteral("Property"), QStringLiteral("Value")});
    m_tree->header()->setSectionResizeMode(0, QHeaderView::Interactive);
    m_tree->header()->setStretchLastSection(true);
    m_tree->setColumnWidth(0, 180);
    m_tree->setAlternatingRowColors(true);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { OnCurrentRowChanged(); });
    connect(m_tree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* row, int) {
        if (CVRKPProp* item = ItemOf(row))
            CreateInPlaceEdit(item);
    });
    layout->addWidget(m_tree, 1);

    m_description = new QLabel(this);
    m_description->setWordWrap(true);
    m_description->setMinimumHeight(48);
    m_description->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_description->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(m_description);

    ChooseColor = [this](std::uint32_t& color) {
        // The automatic value is no real colour, so the dialog opens on black for it. Cancelling
        // yields an invalid colour and leaves the caller's value untouched.
        const QColor chosen = QColorDialog::getColor(ColorFromRef(color == kAutomaticColor ? 0 : color), this);
        if (!chosen.isValid())
            return false;
        color = RefFromColor(chosen);
        return true;
    };
    ChooseFont = [this](LOGFONTW& font) {
        bool accepted = false;
        const QFont chosen = QFontDialog::getFont(&accepted, FontFromLogFont(font), this);
        if (accepted)
            font = LogFontFromFont(chosen, font);
        return accepted;
    };

    // Hooked up last, since Rebuild uses the search box, the tree and the description label
    // created above.
    m_list.OnLayoutChanged = [this] { Rebuild(); };
    m_list.OnPropertyChanged = [this](CVRKPProp* item) { emit PropertyChanged(item); };
}

PropertyTree::~PropertyTree()
{
    // Unhooked first, so the list cannot call back into a widget that is being torn down.
    m_list.OnLayoutChanged = nullptr;
    m_list.OnPropertyChanged = nullptr;
}

void PropertyTree::SetGroupView(bool byGroup)
{
    m_byGroup = byGroup;
    // setChecked does not emit triggered, so this cannot call itself again. Setting both actions
    // also restores the check mark when the user clicks the mode that is already on.
    m_byGroupAction->setChecked(byGroup);
    m_byNameAction->setChecked(!byGroup);
    Rebuild();
}

void PropertyTree::SetFilter(const QString& text)
{
    // Serves both typing and calls from code. Setting a differing text re-enters here through
    // textChanged, where the texts are equal and the recursion ends.
    if (m_search->text() != text)
        m_search->setText(text);
    Rebuild();
}

CVRKPProp* PropertyTree::ItemOf(QTreeWidgetItem* row) const
{
    if (row == nullptr)
        return nullptr;
    return static_cast<CVRKPProp*>(row->data(0, kItemRole).value<void*>());
}

void PropertyTree::RefreshRow(QTreeWidgetItem* row, const CVRKPProp* item)
{
    row->setText(0, ToQ(item->GetName()));
    if (item->IsGroup()) {
        QFont bold = row->font(0);
        bold.setBold(true);
        row->setFont(0, bold);
        row->setFirstColumnSpanned(true);
        return;
    }
    row->setText(1, ToQ(item->FormatProperty()));
    if (item->GetKind() == PropKind::Color) {
        const std::uint32_t color = item->GetValue().GetColor();
        // Cleared first, so an item switched to the automatic colour loses its old swatch.
        row->setIcon(1, QIcon());
        if (color != kAutomaticColor) {
            QPixmap swatch(14, 14);
            swatch.fill(ColorFromRef(color));
            row->setIcon(1, QIcon(swatch));
        }
    }
    // A value other than the one it started from shows in bold.
    QFont font = row->font(1);
    font.setBold(item->IsValueChanged());
    row->setFont(1, font);
    row->setFont(0, font);
    row->setDisabled(!item->IsEnabled());
    // Uses the formatted text, so a password shows only stars in the tooltip as well.
    row->setToolTip(1, ToQ(item->FormatProperty()));
}

// Adds the row for one item and recurses through groups. By group, a group gets a row with its
// items beneath; by name, its items go to the top level and the group itself gets no row. A hidden
// group hides everything in it.
void PropertyTree::AddRows(QTreeWidgetItem* parent, const CVRKPProp* item)
{
    if (!item->IsVisible())
        return;
    const QString filter = m_search->text().trimmed();
    if (item->IsGroup()) {
        if (m_byGroup) {
            auto* row = new QTreeWidgetItem();
            row->setData(0, kItemRole, QVariant::fromValue<void*>(const_cast<CVRKPProp*>(item)));
            RefreshRow(row, item);
            for (const auto& sub : item->GetSubItems())
                AddRows(row, sub.get());
            // The sub-items are added first, so it is known here whether the filter left any. A
            // group emptied by the filter is dropped, while one that is empty without a filter
            // keeps its row.
            if (row->childCount() == 0 && !filter.isEmpty()) {
                delete row;
                return;
            }
            if (parent != nullptr)
                parent->addChild(row);
            else
                m_tree->addTopLevelItem(row);
            row->setExpanded(true);
        } else {
            for (const auto& sub : item->GetSubItems())
                AddRows(nullptr, sub.get());
        }
        return;
    }
    // The search matches item names only, ignoring case: "fo" keeps "Font". A group whose own name
    // matches does not bring in its items.
    if (!filter.isEmpty() && !ToQ(item->GetName()).contains(filter, Qt::CaseInsensitive))
        return;
    auto* row = new QTreeWidgetItem();
    row->setData(0, kItemRole, QVariant::fromValue<void*>(const_cast<CVRKPProp*>(item)));
    RefreshRow(row, item);
    if (parent != nullptr)
        parent->addChild(row);
    else
        m_tree->addTopLevelItem(row);
}

void PropertyTree::Rebuild()
{
    // During a commit the change handler may alter the list, which would land here and remove the
    // editor and rows still in use. CommitOpenEditor does the rebuild itself when the generation
    // shows that items were freed.
    if (m_committing)
        return;
    // Must precede clear, which deletes the row the editor sits in and would leave m_editor and
    // m_editingRow dangling.
    CloseOpenEditor();
    m_tree->clear();
    for (const auto& item : m_list.GetItems())
        AddRows(nullptr, item.get());
    if (!m_byGroup)
        m_tree->sortItems(0, Qt::AscendingOrder);
    OnCurrentRowChanged();
}

// Walks the rows and compares pointers only; the item itself is not read.
QTreeWidgetItem* PropertyTree::RowOf(const CVRKPProp* item) const
{
    for (QTreeWidgetItemIterator it(m_tree); *it != nullptr; ++it) {
        if (ItemOf(*it) == item)
            return *it;
    }
    return nullptr;
}

QString PropertyTree::GetDescriptionText() const { return m_description->text(); }

void PropertyTree::OnCurrentRowChanged()
{
    const CVRKPProp* item = ItemOf(m_tree->currentItem());
    if (item == nullptr) {
        m_description->clear();
        return;
    }
    // Escaping comes before the newline replacement, otherwise the inserted line breaks would be
    // escaped too. Both texts go into a single arg call, so a "%2" inside an item's name is not
    // taken for a placeholder.
    m_description->setText(
        QStringLiteral("<b>%1</b><br>%2")
            .arg(ToQ(item->GetName()).toHtmlEscaped(),
                 ToQ(item->GetDescription()).toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"))));
}

// Only one editor is open at a time, and one still open is closed without committing its text.
// Null comes back for a group, a disabled item, and a colour or font item.
QWidget* PropertyTree::CreateInPlaceEdit(CVRKPProp* item)
{
    CloseOpenEditor();
    if (item == nullptr || item->IsGroup() || !item->IsEnabled())
        return nullptr;
    QTreeWidgetItem* row = RowOf(item);
    const CPropertyValue& value = item->GetValue();

    if (item->GetKind() == PropKind::Color) {
        std::uint32_t color = value.GetColor();
        // The chooser works on a local copy, so cancelling changes nothing, and an item that may
        // not be edited opens no chooser at all.
        if (item->IsAllowEdit() && ChooseColor && ChooseColor(color))
            m_list.CommitEdit(item, CPropertyValue::Color(color));
        if (row != nullptr)
            RefreshRow(row, item);
        return nullptr;
    }
    if (item->GetKind() == PropKind::Font) {
        LOGFONTW font = value.GetFont();
        if (item->IsAllowEdit() && ChooseFont && ChooseFont(font))
            m_list.CommitEdit(item, CPropertyValue::Font(font));
        if (row != nullptr)
            RefreshRow(row, item);
        return nullptr;
    }

    QWidget* editor = nullptr;
    if (item->GetKind() == PropKind::Time) {
        auto* edit = new QTimeEdit(m_tree);
        edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        // The seconds count from midnight: 3661 opens as 01:01:01.
        edit->setTime(QTime(0, 0).addSecs(value.GetInt()));
        connect(edit, &QTimeEdit::editingFinished, this, [this] { CommitOpenEditor(); });
        editor = edit;
    } else if (value.GetTag() == kPropBool || !item->GetOptions().empty()) {
        auto* combo = new QComboBox(m_tree);
        if (value.GetTag() == kPropBool) {
            // CommitOpenEditor reads the choice by index, so True must stay at 0.
            combo->addItems({QStringLiteral("True"), QStringLiteral("False")});
            combo->setCurrentIndex(value.GetBool() ? 0 : 1);
        } else {
            for (const auto& option : item->GetOptions())
                combo->addItem(ToQ(option));
            // Must come before setCurrentText: an editable box takes any text, while a fixed one
            // can only select an existing option, so a value outside the options would be lost.
            combo->setEditable(item->IsAllowEdit());
            combo->setCurrentText(ToQ(value.GetString()));
        }
        // activated fires on a user's choice only, so filling the box above commits nothing.
        connect(combo, &QComboBox::activated, this, [this] { CommitOpenEditor(); });
        editor = combo;
    } else {
        auto* edit = new QLineEdit(m_tree);
        if (item->GetKind() == PropKind::Password) {
            edit->setEchoMode(QLineEdit::Password);
            edit->setReadOnly(static_cast<CVRKPPropPassword*>(item)->IsEditorReadOnly());
        } else {
            edit->setReadOnly(!item->IsAllowEdit());
        }
        switch (value.GetTag()) {
        case kPropShort:
            edit->setValidator(new QIntValidator(-32768, 32767, edit));
            break;
        case kPropInt:
            edit->setValidator(new QIntValidator(edit));
            break;
        case kPropInt64:
            // QIntValidator covers 32 bits only. The largest 64-bit value has 19 digits, but so do
            // numbers beyond it, such as 9999999999999999999; toLongLong turns those down on
            // commit.
            edit->setValidator(
                new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?\\d{1,19}")), edit));
            break;
        case kPropDouble: {
            auto* validator = new QDoubleValidator(edit);
            // The C locale keeps the point as decimal sign, matching how CommitOpenEditor parses
            // the text.
            validator->setLocale(QLocale::c());
            validator->setNotation(QDoubleValidator::StandardNotation);
            edit->setValidator(validator);
            break;
        }
        default:
            break;
        }
        // A string is taken raw, because the formatted text of a password is its stars and
        // committing them would overwrite the real value.
        edit->setText(value.GetTag() == kPropString ? ToQ(value.GetString()) : ToQ(item->FormatProperty()));
        connect(edit, &QLineEdit::returnPressed, this, [this] { CommitOpenEditor(); });
        editor = edit;
    }
    m_editor = editor;
    m_editing = item;
    m_editingRow = row;
    // The tree takes over the editor it is given. An item without a row, for instance one filtered
    // out, still gets an editor, kept hidden, that CommitOpenEditor can read.
    if (row != nullptr)
        m_tree->setItemWidget(row, 1, editor);
    else
        editor->hide();
    editor->setFocus();
    return editor;
}

// Reads the open editor into a value of the item's type, commits it and closes the editor. Returns
// false when no editor is open, the input does not parse, or the item did not take the value.
bool PropertyTree::CommitOpenEditor()
{
    if (m_editor == nullptr || m_editing == nullptr)
        return false;
    CVRKPProp* item = m_editing;
    // A reference into the item, so it is good only until CommitEdit below, which replaces the
    // value and may lead to the item being freed.
    const CPropertyValue& old = item->GetValue();
    CPropertyValue next;
    bool ok = true;
    if (auto* time = qobject_cast<QTimeEdit*>(m_editor)) {
        next = CPropertyValue::Int(QTime(0, 0).secsTo(time->time()));
    } else if (auto* combo = qobject_cast<QComboBox*>(m_editor)) {
        if (old.GetTag() == kPropBool)
            next = CPropertyValue::Bool(combo->currentIndex() == 0);
        else
            next = CPropertyValue::String(FromQ(combo->currentText()));
    } else if (auto* edit = qobject_cast<QLineEdit*>(m_editor)) {
        if (edit->isReadOnly())
            ok = false;
        const QString text = edit->text().trimmed();
        switch (old.GetTag()) {
        case kPropShort: {
            const int number = text.toInt(&ok);
            // 40000 parses as an int but fails this range test, so the narrowed result, -25536, is
            // not committed.
            ok = ok && number >= -32768 && number <= 32767;
            next = CPropertyValue::Short(static_cast<std::int16_t>(number));
            break;
        }
        case kPropInt:
            next = CPropertyValue::Int(text.toInt(&ok));
            break;
        case kPropInt64:
            next = CPropertyValue::Int64(text.toLongLong(&ok));
            break;
        case kPropDouble:
            next = CPropertyValue::Double(QLocale::c().toDouble(text, &ok));
            break;
        default:
            // Strings use the untrimmed text, since leading and trailing blanks may belong to the
            // value; trimming only helps the number parsers.
            next = CPropertyValue::String(FromQ(edit->text()));
            break;
        }
    }
    if (!ok) {
        CloseOpenEditor();
        return false;
    }
    // Nothing is reported for an unchanged value, so opening an editor and pressing Enter does not
    // raise PropertyChanged. It still counts as success.
    if (next == old) {
        CloseOpenEditor();
        return true;
    }
    // The change handler may refill the list, which frees the item: only the generation
    // tells whether the item still stands.
    const std::uint64_t generation = m_list.GetGeneration();
    m_committing = true;
    m_list.CommitEdit(item, next);
    m_committing = false;
    // The item and the old value are gone here and must not be touched. The rebuild makes up for
    // the one that m_committing held back.
    if (generation != m_list.GetGeneration()) {
        Rebuild();
        return true;
    }
    // The list may have refused the value, for example text outside a fixed set of options, so the
    // item is asked what it holds now.
    const bool accepted = item->GetValue() == next;
    CloseOpenEditor();
    if (QTreeWidgetItem* row = RowOf(item))
        RefreshRow(row, item);
    return accepted;
}

void PropertyTree::CloseOpenEditor()
{
    if (m_editor == nullptr)
        return;
    QWidget* editor = m_editor;
    QTreeWidgetItem* row = m_editingRow;
    // Cleared before the widget is removed: losing focus can make the editor signal that editing
    // finished, and CommitOpenEditor then finds nothing open and returns.
    m_editor = nullptr;
    m_editing = nullptr;
    m_editingRow = nullptr;
    // Removing the item widget also disposes of it; an editor that was never placed in a row is
    // deleted here. deleteLater is needed because this can run inside one of the editor's own
    // signals.
    if (row != nullptr && m_tree->itemWidget(row, 1) == editor)
        m_tree->removeItemWidget(row, 1);
    else
        editor->deleteLater();
}

}  // namespace VRK::UI
