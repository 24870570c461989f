#include "ui/toolbars/toolbar_xml.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QToolButton>
#include <map>

namespace VRK::UI {
namespace {

constexpr const char* kStyleProperty = "vrkStyle";
constexpr const char* kImageProperty = "vrkImage";
constexpr const char* kUserButtonProperty = "vrkUserButton";
constexpr const char* kDragCollectionProperty = "vrkDragCollection";
constexpr const char* kLabelShowProperty = "vrkLabelShow";
constexpr const char* kImageShowProperty = "vrkImageShow";
constexpr const char* kWidthProperty = "vrkWidth";
constexpr const char* kMenuResIdProperty = "vrkMenuResId";
constexpr const char* kSavedRectProperty = "vrkSavedRect";
constexpr const char* kFloatProperty = "vrkFloat";

// The alignment bits of the base control bar record, by the side a bar docks on.
constexpr std::uint32_t kAlignLeft = 0x1000;
constexpr std::uint32_t kAlignTop = 0x2000;
constexpr std::uint32_t kAlignRight = 0x4000;
constexpr std::uint32_t kAlignBottom = 0x8000;

int IntProperty(const QObject* object, const char* name, int fallback)
{
    if (object == nullptr)
        return fallback;
    const QVariant value = object->property(name);
    return value.isValid() ? value.toInt() : fallback;
}

bool FlagProperty(const QObject* object, const char* name, bool fallback)
{
    if (object == nullptr)
        return fallback;
    const QVariant value = object->property(name);
    return value.isValid() ? value.toBool() : fallback;
}

std::uint32_t AlignOf(const QToolBar& bar)
{
    const auto* frame = qobject_cast<const QMainWindow*>(bar.parentWidget());
    if (frame == nullptr)
        return 0;
    switch (frame->toolBarArea(const_cast<QToolBar*>(&bar))) {
    case Qt::LeftToolBarArea:
        return kAlignLeft;
    case Qt::RightToolBarArea:
        return kAlignRight;
    case Qt::BottomToolBarArea:
        return kAlignBottom;
    case Qt::TopToolBarArea:
        return kAlignTop;
    default:
        return 0;
    }
}

Qt::ToolButtonStyle ButtonStyle(bool label, bool image)
{
    if (label && image)
        return Qt::ToolButtonTextBesideIcon;
    return label ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly;
}

// A plain button with no picture to show keeps its label, or it would be an empty square.
void ShowLabels(QToolBar& bar, QAction* action, const ToolbarEntry& entry)
{
    auto* button = qobject_cast<QToolButton*>(bar.widgetForAction(action));
    if (button == nullptr)
        return;
    const bool hasIcon = !action->icon().isNull();
    button->setToolButtonStyle(ButtonStyle(entry.labelShow || !hasIcon, entry.imageShow && hasIcon));
}

void StoreValues(QAction* action, const ToolbarEntry& entry)
{
    action->setProperty(kCommandIdProperty, entry.id);
    action->setProperty(kStyleProperty, entry.style);
    action->setProperty(kImageProperty, entry.image);
    action->setProperty(kUserButtonProperty, entry.userButton);
    action->setProperty(kDragCollectionProperty, entry.dragCollection);
    action->setProperty(kLabelShowProperty, entry.labelShow);
    action->setProperty(kImageShowProperty, entry.imageShow);
    action->setProperty(kWidthProperty, entry.width);
    action->setProperty(kMenuResIdProperty, entry.menuResId);
    action->setVisible(entry.visible);
}

}  // namespace

CVRKPToolBarXML::CVRKPToolBarXML(int controlId, const QString& title, QWidget* parent) : QToolBar(title, parent)
{
    setProperty(kControlIdProperty, controlId);
    setObjectName(QString::number(controlId));
}

int CVRKPToolBarXML::ControlId() const { return ControlIdOf(*this); }

void CVRKPToolBarXML::SetTextLabels(bool on)
{
    m_textLabels = on;
    setToolButtonStyle(on ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonFollowStyle);
}

int CVRKPToolBarXML::ControlIdOf(const QToolBar& bar) { return IntProperty(&bar, kControlIdProperty, 0); }

int CVRKPToolBarXML::CommandIdOf(const QToolBar& bar, const QAction* action)
{
    if (action == nullptr || action->isSeparator())
        return 0;
    int id = IntProperty(action, kCommandIdProperty, 0);
    if (id != 0)
        return id;
    const QWidget* widget = bar.widgetForAction(const_cast<QAction*>(action));
    id = IntProperty(widget, kCommandIdProperty, 0);
    return id != 0 ? id : IntProperty(widget, "command", 0);
}

ToolbarEntry CVRKPToolBarXML::EntryOf(const QToolBar& bar, QAction* action)
{
    if (action->isSeparator())
        return ToolbarEntry::Separator();
    ToolbarEntry entry;
    QWidget* widget = bar.widgetForAction(action);
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        entry.kind = ToolbarButtonKind::ComboBox;
        entry.text = action->text().isEmpty() ? combo->currentText().toStdString() : action->text().toStdString();
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        entry.kind = ToolbarButtonKind::EditBox;
        entry.text = action->text().isEmpty() ? edit->placeholderText().toStdString() : action->text().toStdString();
    } else {
        entry.kind = action->menu() != nullptr ? ToolbarButtonKind::MenuButton : ToolbarButtonKind::Button;
        entry.text = action->text().toStdString();
    }
    entry.id = CommandIdOf(bar, action);
    entry.style = static_cast<std::uint32_t>(IntProperty(action, kStyleProperty, 0));
    entry.image = IntProperty(action, kImageProperty, -1);
    entry.userButton = FlagProperty(action, kUserButtonProperty, false);
    entry.dragCollection = FlagProperty(action, kDragCollectionProperty, false);
    entry.labelShow = FlagProperty(action, kLabelShowProperty, false);
    entry.imageShow = FlagProperty(action, kImageShowProperty, true);
    entry.visible = action->isVisible();
    if (entry.kind == ToolbarButtonKind::ComboBox || entry.kind == ToolbarButtonKind::EditBox) {
        const int stored = IntProperty(action, kWidthProperty, 0);
        entry.width = stored > 0 ? stored : widget->minimumWidth() > 0 ? widget->minimumWidth() : widget->width();
        entry.menuResId = IntProperty(action, kMenuResIdProperty, 0);
    }
    return entry;
}

QAction* CVRKPToolBarXML::AppendEntry(QToolBar& bar, const ToolbarEntry& entry)
{
    const QString text = QString::fromStdString(entry.text);
    QAction* action = nullptr;
    switch (entry.kind) {
    case ToolbarButtonKind::Separator:
        return bar.addSeparator();
    case ToolbarButtonKind::Button:
        action = bar.addAction(text);
        break;
    case ToolbarButtonKind::MenuButton: {
        // The menu a button drops is its maker's; a loaded one comes without.
        action = bar.addAction(text);
        action->setMenu(new QMenu(&bar));
        break;
    }
    case ToolbarButtonKind::ComboBox: {
        auto* combo = new QComboBox(&bar);
        combo->setEditable(true);
        if (entry.width > 0)
            combo->setMinimumWidth(entry.width);
        action = bar.addWidget(combo);
        action->setText(text);
        break;
    }
    case ToolbarButtonKind::EditBox: {
        auto* edit = new QLineEdit(&bar);
        edit->setPlaceholderText(text);
        if (entry.width > 0)
            edit->setMinimumWidth(entry.width);
        action = bar.addWidget(edit);
        action->setText(text);
        break;
    }
    }
    StoreValues(action, entry);
    ShowLabels(bar, action, entry);
    return action;
}

ToolbarState CVRKPToolBarXML::ReadState(const QToolBar& bar)
{
    ToolbarState state;
    state.id = ControlIdOf(bar);
    const QPoint origin = bar.mapToGlobal(QPoint(0, 0));
    state.rect = {origin.x(), origin.y(), origin.x() + bar.width(), origin.y() + bar.height()};
    state.visible = !bar.isHidden();
    state.floating = bar.isFloating();
    for (QAction* action : bar.actions())
        state.entries.push_back(EntryOf(bar, action));
    state.name = bar.windowTitle().toStdString();
    if (const auto* own = qobject_cast<const CVRKPToolBarXML*>(&bar))
        state.textLabels = own->TextLabels();
    state.align = AlignOf(bar);
    state.visibleState = state.visible ? 1 : 0;
    return state;
}

void CVRKPToolBarXML::ApplyEntries(QToolBar& bar, const std::vector<ToolbarEntry>& entries)
{
    // Boxes are their makers' widgets with live connections: a stored box of the same id
    // takes the widget back instead of a fresh one. A box stored without an id (files
    // written before the selector's boxes carried theirs) is known by its caption.
    std::map<int, QAction*> boxes;
    std::map<std::string, int> boxesByCaption;
    const QList<QAction*> old = bar.actions();
    for (QAction* action : old) {
        const ToolbarEntry entry = EntryOf(bar, action);
        if ((entry.kind == ToolbarButtonKind::ComboBox || entry.kind == ToolbarButtonKind::EditBox) && entry.id != 0) {
            boxes.emplace(entry.id, action);
            if (!entry.text.empty())
                boxesByCaption.emplace(entry.text, entry.id);
        }
        bar.removeAction(action);
    }
    for (ToolbarEntry entry : entries) {
        QAction* reused = nullptr;
        if (entry.kind == ToolbarButtonKind::ComboBox || entry.kind == ToolbarButtonKind::EditBox) {
            if (auto named = boxesByCaption.find(entry.text); entry.id == 0 && named != boxesByCaption.end())
                entry.id = named->second;
            if (auto box = boxes.find(entry.id); entry.id != 0 && box != boxes.end())
                reused = box->second;
        }
        if (reused != nullptr && !bar.actions().contains(reused)) {
            bar.addAction(reused);
            StoreValues(reused, entry);
            continue;
        }
        AppendEntry(bar, entry);
    }
    for (QAction* action : old) {
        if (!bar.actions().contains(action) && action->parent() == &bar)
            delete action;
    }
}

void CVRKPToolBarXML::AdjustLayout(QToolBar& bar)
{
    for (QAction* action : bar.actions()) {
        if (CommandIdOf(bar, action) != kScriptNameBoxId)
            continue;
        if (QWidget* widget = bar.widgetForAction(action))
            widget->setEnabled(false);
    }
}

bool CVRKPToolBarXML::SaveWorkspaceToolbar(QToolBar& bar, CVRKPRegistry& registry)
{
    SaveToolbarKey(registry, ReadState(bar));
    return true;
}

bool CVRKPToolBarXML::LoadWorkspaceToolbar(QToolBar& bar, CVRKPRegistry& registry,
                                           const std::function<void()>& onMissingKey)
{
    ToolbarState state;
    const ToolbarLoadResult result = LoadToolbarKey(registry, ControlIdOf(bar), state);
    if (result == ToolbarLoadResult::Missing && onMissingKey)
        onMissingKey();
    if (result != ToolbarLoadResult::Loaded)
        return false;
    bar.setProperty(kSavedRectProperty, QRect(QPoint(state.rect.left, state.rect.top),
                                              QPoint(state.rect.right - 1, state.rect.bottom - 1)));
    // Where a floating bar sits comes back with the dock layout; the flag is kept for it.
    bar.setProperty(kFloatProperty, state.floating);
    ApplyEntries(bar, state.entries);
    bar.setVisible(state.visible);
    bar.setWindowTitle(QString::fromStdString(state.name));
    if (auto* own = qobject_cast<CVRKPToolBarXML*>(&bar); own != nullptr && own->AllowTextLabels())
        own->SetTextLabels(state.textLabels);
    AdjustLayout(bar);
    return true;
}

void SaveKeyboardState(QMainWindow*) {}
void LoadKeyboardState(QMainWindow*) {}

void CVRKPStatusBarXML::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

}  // namespace VRK::UI
