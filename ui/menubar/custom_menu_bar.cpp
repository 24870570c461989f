/*
 * Builds a menu bar from a default table, merges plug-in menus into it and keeps a panel of
 * command buttons in its right-hand corner. Menus enter through MakeMenu or Merge;
 * RebuildAccelerators then sets the shortcuts and connects the leaf actions, so a click leaves as
 * commandTriggered with the id kept in the action's data. Corner buttons use the same signal once
 * AdjustLocations has taken them over. RestoreOriginalstate rebuilds from the default table alone,
 * so plug-in menus have to be merged again after it. Dynamic properties such as "wired" and
 * "command" hold the state of single widgets and actions.
 */
#include "ui/menubar/custom_menu_bar.h"

#include <set>

#include <QAction>
#include <QEvent>
#include <QKeySequence>
#include <QLayout>
#include <QMenu>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

#include "base/log/vrk_log.h"
#include "ui/menubar/command_visibility.h"

namespace VRK::UI {

namespace {

// Merge compares this spelling exactly, '&' included, to find where new menus go.
constexpr const char* kHelpCaption = "&Help";
constexpr const char* kPluginsCaption = "&Plugins";
constexpr const char* kSavedMenuKey = "ToolBarMenu";
constexpr int kMenuTextLimit = 260;

// The line number passed on is that of this helper, so the where text is what identifies the
// caller.
void Log(const std::string& text, const char* where) { VRK::Util::CVRKLog::Log(text.c_str(), 0, where, __LINE__); }

// Gives 0 for an action whose data holds no integer, so 0 serves as "no command".
int CommandOf(const QAction* action)
{
    bool ok = false;
    const int id = action->data().toInt(&ok);
    return ok ? id : 0;
}

// The panel's children get their places from AdjustLocations; a button whose text changed
// asks its parent for a new layout, which places them again.
class CornerPanel : public QWidget {
public:
    CornerPanel(QWidget* parent, CCustomMenuBar& bar) : QWidget(parent), m_bar(bar) {}

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest) {
            m_bar.AdjustLocations();
            // The request ends here: the panel has no layout object, and AdjustLocations has done
            // the placing.
            return true;
        }
        return QWidget::event(event);
    }

private:
    CCustomMenuBar& m_bar;
};

}  // namespace

// Drops each '&', doubled ones too: "&File" becomes "File" and "R&&D" becomes "RD". Working byte
// by byte is fine for UTF-8, where '&' is never part of a longer character.
std::string RemoveAmpersands(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '&')
            out += c;
    }
    return out;
}

// Orders captions by their bytes without '&', so "&Help" and "Help" are one key in Merge's index
// while "help" is another.
bool MenuCaptionLess(const std::string& left, const std::string& right)
{
    return RemoveAmpersands(left) < RemoveAmpersands(right);
}

CCustomMenuBar::CCustomMenuBar(QWidget* parent) : QMenuBar(parent)
{
    setObjectName(QStringLiteral("CCustomMenuBar"));
    m_corner = new QToolBar(QStringLiteral("Figures"), this);
    m_corner->setObjectName(QStringLiteral("FigureButtons"));
    m_corner->setMovable(false);
    m_panel = new CornerPanel(m_corner, *this);
    m_panel->setObjectName(QStringLiteral("FigurePanel"));
    m_corner->addWidget(m_panel);
    // Installed after the panel was added, so the panel's own ActionAdded does not ask for a
    // placement.
    m_corner->installEventFilter(this);
    setCornerWidget(m_corner, Qt::TopRightCorner);
}

// Queues one placement for a burst of added actions: the first sets m_placePending and the others
// find it set. The wait is needed because a filter sees the event before the tool bar does, when
// the new action has no widget there yet.
bool CCustomMenuBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_corner && event->type() == QEvent::ActionAdded && !m_placePending) {
        m_placePending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the placement, so an action added from here on queues another
                // pass.
                m_placePending = false;
                AdjustLocations();
            },
            Qt::QueuedConnection);
    }
    return QMenuBar::eventFilter(watched, event);
}

CCustomMenuBar::~CCustomMenuBar() = default;

void CCustomMenuBar::resizeEvent(QResizeEvent* event)
{
    // The corner is fitted to the new width first, so the bar places its menus beside the
    // corner as it now stands.
    m_inResize = true;
    // While m_inResize is set, AdjustLocations leaves out its own call of the base resize handler,
    // since that handler runs right after this.
    AdjustLocations();
    m_inResize = false;
    QMenuBar::resizeEvent(event);
}

// Adds up the room the visible menus need, which AdjustLocations takes from the bar's width. With
// a panel width of 1, a margin of 2, a spacing of 4 and two items 50 and 40 wide, the result is 2
// * (1 + 2) + 8 + 54 + 44 = 112.
int CCustomMenuBar::MenusWidth() const
{
    // As the menu bar measures its items, with a little to spare.
    constexpr int kSpare = 8;
    const QStyle* look = style();
    int total = 2 * (look->pixelMetric(QStyle::PM_MenuBarPanelWidth, nullptr, this) +
                     look->pixelMetric(QStyle::PM_MenuBarHMargin, nullptr, this)) +
                kSpare;
    const int spacing = look->pixelMetric(QStyle::PM_MenuBarItemSpacing, nullptr, this);
    for (QAction* action : actions()) {
        if (!action->isVisible())
            continue;
        QStyleOptionMenuItem option;
        initStyleOption(&option, action);
        const QSize text = fontMetrics().size(Qt::TextShowMnemonic, action->text());
        total += look->sizeFromContents(QStyle::CT_MenuBarItem, &option, text, this).width() + spacing;
    }
    return total;
}

// ---- the menus -----------------------------------------------------------------------------

void CCustomMenuBar::SetDefaultMenu(std::vector<MenuDef> menus)
{
    m_default = std::move(menus);
    RestoreOriginalstate();
}

// Throws away the present menus and builds the default ones again. Items merged into a default
// menu go too, because the whole menu is replaced.
void CCustomMenuBar::RestoreOriginalstate()
{
    for (QAction* action : actions()) {
        // Done before clear(), after which actions() no longer leads to the menus. Menus with
        // another parent are taken off the bar but not deleted, and deleteLater lets a handler of
        // the menu that is still running finish first.
        if (QMenu* menu = action->menu(); menu != nullptr && menu->parent() == this)
            menu->deleteLater();
    }
    clear();
    for (const MenuDef& def : m_default)
        addMenu(MakeMenu(def.caption, def.items));
    RebuildAccelerators();
}

QMenu* CCustomMenuBar::MakeMenu(const std::string& caption, const std::vector<MenuItemDef>& items)
{
    auto* menu = new QMenu(QString::fromStdString(caption), this);
    AddItems(menu, items);
    WireMenu(menu);
    return menu;
}

// Nested items make a submenu, an empty text without nested items makes a separator, and the rest
// become commands whose text may itself be a path.
void CCustomMenuBar::AddItems(QMenu* menu, const std::vector<MenuItemDef>& items)
{
    for (const MenuItemDef& item : items) {
        if (!item.items.empty()) {
            QMenu* sub = menu->addMenu(QString::fromStdString(item.text));
            AddItems(sub, item.items);
            WireMenu(sub);
        } else if (item.text.empty()) {
            menu->addSeparator();
        } else {
            AddMenuItemPath(menu, item.text, item.id);
        }
    }
}

// Connects a menu once however often it is passed in. Merge passes menus it has met before, and
// without the mark each merge would add one more menuAboutToShow per opening.
void CCustomMenuBar::WireMenu(QMenu* menu)
{
    if (menu->property("wired").toBool())
        return;
    menu->setProperty("wired", true);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { emit menuAboutToShow(menu); });
}

// Walks a path separated by backslashes and creates the submenus that are missing. "Export\PDF"
// with id 12 makes the submenu "Export" holding "PDF" with 12 as its data; a later "Export\CSV"
// finds that submenu and adds to it. Returns false for a null menu or when an action could not be
// added.
bool CCustomMenuBar::AddMenuItemPath(QMenu* menu, const std::string& text, int id)
{
    if (menu == nullptr)
        return false;
    const std::size_t slash = text.find('\\');
    if (slash == std::string::npos) {
        QAction* action = menu->addAction(QString::fromStdString(text));
        if (action == nullptr)
            return false;
        action->setData(id);
        return true;
    }
    const std::string head = text.substr(0, slash);
    const std::string rest = text.substr(slash + 1);
    const QString headText = QString::fromStdString(head);
    for (QAction* action : menu->actions()) {
        if (action->menu() != nullptr && action->text().left(kMenuTextLimit) == headText)
            return AddMenuItemPath(action->menu(), rest, id);
    }
    // Held by the unique_ptr until it hangs in the menu, so a failure further down the path leaves
    // no empty submenu behind.
    auto popup = std::make_unique<QMenu>(headText, menu);
    if (!AddMenuItemPath(popup.get(), rest, id))
        return false;
    if (menu->addMenu(popup.get()) == nullptr)
        return false;
    // From here the parent menu, given at construction, deletes the popup.
    popup.release();
    return true;
}

// Compares the caption exactly, '&' included: "File" does not find "&File". The first match from
// the left wins.
QAction* CCustomMenuBar::FindMenuButton(const std::string& caption) const
{
    const QString text = QString::fromStdString(caption);
    for (QAction* action : actions()) {
        if (action->menu() != nullptr && action->text() == text)
            return action;
    }
    return nullptr;
}

// Searches the menu tree with a stack and takes the last entry first, so when an id occurs twice
// the one nearer the end of the bar is returned. Submenus are descended into but never returned
// themselves.
QAction* CCustomMenuBar::FindCommand(int id) const
{
    const QList<QAction*> top = actions();
    std::vector<QAction*> stack(top.begin(), top.end());
    while (!stack.empty()) {
        QAction* action = stack.back();
        stack.pop_back();
        if (QMenu* menu = action->menu()) {
            for (QAction* child : menu->actions())
                stack.push_back(child);
        } else if (!action->isSeparator() && CommandOf(action) == id) {
            return action;
        }
    }
    return nullptr;
}

// Appends the captions without '&' in bar order and leaves what the vector already holds. The
// "dropDown" property covers buttons that have no menu attached.
void CCustomMenuBar::CollectMenuButtons(std::vector<std::string>& names) const
{
    for (QAction* action : actions()) {
        if (action->menu() != nullptr || action->property("dropDown").toBool())
            names.push_back(RemoveAmpersands(action->text().toStdString()));
    }
}

// ---- merging the plug-ins' menus ----------------------------------------------------------

void CCustomMenuBar::BuildPluginsMenu(const PluginCommandTable& table)
{
    // Menu caption, then command id, then text. Items therefore come out in ascending id order,
    // and for a repeated id under one caption the later text replaces the earlier.
    std::map<std::string, std::map<int, std::string>> collected;
    for (const auto& plugin : table) {
        for (const PluginCommandGroup& group : plugin) {
            if (group.empty())
                continue;
            // A group whose first command names no menu goes whole under "&Plugins".
            const bool toPlugins = group.front().menuName.empty();
            for (const PluginMenuCommand& entry : group) {
                // A hidden entry is left out here, yet as the first of its group it has still
                // decided where the group goes.
                if (!entry.showInMenu)
                    continue;
                collected[toPlugins ? std::string(kPluginsCaption) : entry.menuName][entry.id] = entry.caption;
            }
        }
    }
    Merge(collected, false);
}

// May be called from another thread: the content is then moved into a shared holder and the call
// repeated on the bar's own thread, where widgets may be touched. The caller's map is empty on
// return either way, but after a call from another thread the menu may not have changed yet.
void CCustomMenuBar::BuildHelpMenu(PluginMenuMap& map)
{
    if (QThread::currentThread() != thread()) {
        auto moved = std::make_shared<PluginMenuMap>(std::move(map));
        map.clear();
        QMetaObject::invokeMethod(
            this, [this, moved] { BuildHelpMenu(*moved); }, Qt::QueuedConnection);
        return;
    }
    // Turns text-to-ids into id-to-text, the form Merge takes. An id listed under two texts of one
    // menu keeps the text that sorts later.
    std::map<std::string, std::map<int, std::string>> collected;
    for (const auto& [menuName, items] : map) {
        for (const auto& [text, ids] : items) {
            for (int id : ids)
                collected[menuName][id] = text;
        }
    }
    map.clear();
    Merge(collected, true);
}

// Adds the collected items to menus of the same caption and makes new menus for the others.
// Without a visible "&Help" menu nothing is added, though the map is still emptied and the layout
// refreshed. helpMap makes an existing button take over the caption's spelling from the map.
void CCustomMenuBar::Merge(std::map<std::string, std::map<int, std::string>>& collected, bool helpMap)
{
    if (collected.empty())
        return;
    // The bar's drop-down buttons by caption, '&' ignored; for two of one caption the later wins.
    std::map<std::string, QAction*, bool (*)(const std::string&, const std::string&)> index(&MenuCaptionLess);
    for (QAction* action : actions()) {
        if (action->menu() != nullptr)
            index[action->text().toStdString()] = action;
    }
    // Counts the visible menus left of "&Help"; -1 stands for no such menu.
    int insertAt = -1;
    int visibleBefore = 0;
    for (QAction* action : actions()) {
        if (action->menu() == nullptr || !action->isVisible())
            continue;
        if (action->text() == QLatin1String(kHelpCaption)) {
            insertAt = visibleBefore;
            break;
        }
        ++visibleBefore;
    }
    if (insertAt >= 0) {
        for (const auto& [name, items] : collected) {
            auto found = index.find(name);
            QAction* existing = found == index.end() ? nullptr : found->second;
            // An existing menu takes the new items after its own, where it stands.
            QMenu* menu = existing != nullptr ? existing->menu() : nullptr;
            const bool made = menu == nullptr;
            if (made)
                menu = new QMenu(QString::fromStdString(name), this);
            for (const auto& [id, text] : items) {
                if (text.empty())
                    menu->addSeparator();
                else if (!AddMenuItemPath(menu, text, id))
                    Log("menu item " + text + " could not be added", "VRK::UI::CCustomMenuBar::Merge");
            }
            // AddMenuItemPath does not connect the submenus it creates, so all levels below this
            // menu are gone through here.
            for (QMenu* sub : menu->findChildren<QMenu*>())
                WireMenu(sub);
            WireMenu(menu);
            if (made) {
                const QList<QAction*> all = actions();
                // The index stays the same for each new menu, so a later one lands left of an
                // earlier. With File, Edit and &Help it is 2: adding A and then B gives File,
                // Edit, B, A, &Help.
                QAction* before = insertAt < all.size() ? all[insertAt] : nullptr;
                QAction* button = menu->menuAction();
                insertAction(before, button);
                // Entered at once, so a later caption that differs only in '&' joins this menu
                // instead of making a second one.
                index[name] = button;
            } else if (helpMap) {
                existing->setText(QString::fromStdString(name));
            }
        }
    }
    collected.clear();
    AfterMerge();
}

void CCustomMenuBar::AfterMerge()
{
    if (actions().isEmpty())
        return;
    RebuildAccelerators();
    // Called ahead of the layout pass, so any buttons the callback adds to the corner are placed
    // in the same pass.
    if (OnAddOrderButtons)
        OnAddOrderButtons();
    AdjustLayout();
}

// ---- accelerators --------------------------------------------------------------------------

void CCustomMenuBar::SetAccelerators(std::map<int, std::string> accelerators)
{
    // Replaces the whole table; a command missing from the new one loses its shortcut in the
    // rebuild.
    m_accelerators = std::move(accelerators);
    RebuildAccelerators();
}

// Visits the leaf actions of all menus, sets or clears the shortcut and connects those not yet
// connected. An action added later sends no commandTriggered until this has run again.
void CCustomMenuBar::RebuildAccelerators()
{
    const QList<QAction*> top = actions();
    std::vector<QAction*> stack(top.begin(), top.end());
    while (!stack.empty()) {
        QAction* action = stack.back();
        stack.pop_back();
        if (QMenu* menu = action->menu()) {
            for (QAction* child : menu->actions())
                stack.push_back(child);
            continue;
        }
        if (action->isSeparator())
            continue;
        const int id = CommandOf(action);
        auto it = m_accelerators.find(id);
        action->setShortcut(it == m_accelerators.end() ? QKeySequence()
                                                       : QKeySequence(QString::fromStdString(it->second)));
        if (!action->property("wired").toBool()) {
            action->setProperty("wired", true);
            // The id is read when the action fires, so data changed after the connection still
            // counts.
            connect(action, &QAction::triggered, this, [this, action] { emit commandTriggered(CommandOf(action)); });
        }
    }
}

// ---- the right-hand buttons ----------------------------------------------------------------

void CCustomMenuBar::AdjustLayout()
{
    const Qt::ToolButtonStyle style = m_textLabels ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonTextOnly;
    for (QToolButton* button : m_panel->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
        button->setToolButtonStyle(style);
    AdjustLocations();
    update();
}

// Takes newly added widgets from the corner tool bar into the panel, measures them, fits them to
// the room beside the menus and then sets places, visibility and panel size. It runs again on
// resize, on layout requests and after merges, so a pass with nothing new has to leave the widgets
// untouched.
void CCustomMenuBar::AdjustLocations()
{
    // The frame adds its buttons and separators to the corner bar; they move to the panel,
    // where their places are the table's and not the tool bar's own layout.
    bool separatorPending = false;
    for (QAction* action : m_corner->actions()) {
        // Asked before removeAction, after which the tool bar no longer knows the action's widget.
        QWidget* widget = m_corner->widgetForAction(action);
        if (widget == m_panel)
            continue;
        if (action->isSeparator()) {
            // A separator is not moved; it becomes a mark on the next widget. Two in a row count
            // as one, and one with no widget after it is dropped.
            separatorPending = true;
            m_corner->removeAction(action);
            action->deleteLater();
            continue;
        }
        m_corner->removeAction(action);
        if (widget == nullptr)
            continue;
        widget->setParent(m_panel);
        widget->setProperty("separatorBefore", separatorPending);
        if (auto* button = qobject_cast<QToolButton*>(widget);
            button != nullptr && !button->property("wired").toBool()) {
            button->setProperty("wired", true);
            connect(button, &QToolButton::clicked, this,
                    [this, button] { emit commandTriggered(button->property("command").toInt()); });
        }
        separatorPending = false;
    }

    CornerInput input;
    std::map<int, QWidget*> byId;
    for (QWidget* child : m_panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Separator lines carry a "command" value too, so they have to be sorted out before ids
        // are read.
        if (child->property("cornerSeparator").toBool())
            continue;
        bool ok = false;
        const int id = child->property("command").toInt(&ok);
        if (!ok || id == 0)
            continue;
        byId[id] = child;
        // The size hint held between the widget's limits: a hint of 120 with a maximum of 90 gives
        // 90.
        input.widths[id] = std::min(std::max(child->sizeHint().width(), child->minimumWidth()), child->maximumWidth());
        if (child->property("separatorBefore").toBool())
            input.separatorsBefore.push_back(id);
    }
    // The menus keep their room: on a narrow screen the figures give way, not "&Help".
    input = FitCorner(std::move(input), width() - MenusWidth());
    // Taken after the fit, because fitting may change the input; the panel gets this as its width
    // below.
    input.right = CornerWidth(input);
    // The buttons' own height: the bar's height follows the panel, so it cannot be the measure.
    int height = fontMetrics().height() + 6;
    for (const auto& [id, widget] : byId)
        height = std::max(height, widget->sizeHint().height());

    // Lines from earlier passes are found again by id and reused, so repeated passes do not pile
    // up widgets.
    std::map<int, QWidget*> separators;
    for (QWidget* child : m_panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->property("cornerSeparator").toBool())
            separators[child->property("command").toInt()] = child;
    }
    // Only what changes is touched: hiding and showing a child asks the panel for a new layout,
    // which would place everything again, without end.
    std::set<QWidget*> placed;
    for (const CornerPlace& place : PlaceCornerElements(input)) {
        QWidget* widget = nullptr;
        if (place.separator) {
            // A reference into the map, so a line created here is also seen by the hiding loop
            // below.
            QWidget*& line = separators[place.id];
            if (line == nullptr) {
                line = new QWidget(m_panel);
                line->setProperty("cornerSeparator", true);
                line->setProperty("command", place.id);
                line->setAutoFillBackground(true);
                line->setBackgroundRole(QPalette::Mid);
            }
            widget = line;
        } else {
            // Relies on PlaceCornerElements naming only ids that went in through widths.
            widget = byId[place.id];
        }
        const QRect where(place.left, 0, place.right - place.left, height);
        if (widget->geometry() != where)
            widget->setGeometry(where);
        widget->setEnabled(true);
        // isHidden rather than !isVisible: a child of a window not yet shown is invisible without
        // being hidden, and would be shown again on each pass. Widgets moved to the panel above do
        // need this, since setParent hides them.
        if (widget->isHidden())
            widget->show();
        placed.insert(widget);
    }
    for (const auto& [id, line] : separators) {
        if (line != nullptr && placed.count(line) == 0 && !line->isHidden())
            line->hide();
    }
    for (const auto& [id, widget] : byId) {
        if (placed.count(widget) == 0 && !widget->isHidden())
            widget->hide();
    }
    if (m_panel->size() != QSize(input.right, height)) {
        m_panel->setFixedSize(input.right, height);
        // The bar reads the corner's size only as it lays its menus out, which it does on its
        // own resize: the corner's new size is taken now, or the bar keeps the corner's old
        // room, cuts the corner or puts the last menus behind its overflow button.
        if (QLayout* corner = m_corner->layout())
            corner->invalidate();
        if (!m_inResize) {
            QResizeEvent again(size(), size());
            // Calls the base handler directly; this class's own resizeEvent would come back into
            // AdjustLocations.
            QMenuBar::resizeEvent(&again);
        }
    }
}

// ---- the saved menu ------------------------------------------------------------------------

bool CCustomMenuBar::LoadSavedMenu(const std::string& appFolder)
{
    const std::filesystem::path folder = std::filesystem::path(appFolder) / "SaveMenu";
    std::error_code error;
    // The error code form does not throw; if the folder cannot be made, the probe below finds no
    // file and the load goes on.
    std::filesystem::create_directories(folder, error);
    const std::string file = (folder / "SaveMenu.xml").string();
    if (FILE* probe = std::fopen(file.c_str(), "rb")) {
        std::fclose(probe);
        m_store.LoadFromFile(file);
    }
    m_savedButtons.clear();
    if (!m_store.Open(kSavedMenuKey)) {
        // With nothing saved there is nothing to leave out, so all five commands stay.
        m_visibility.SetAllCommandVisibility();
        return false;
    }
    std::int32_t barId = 0, visible = 0, floating = 0, buttonCount = 0;
    SettingsRect rect{};
    m_store.Read("ID", barId);
    m_store.Read("Rect", rect);
    m_store.Read("Visible", visible);
    m_store.Read("Float", floating);
    m_store.Read("ButtonCount", buttonCount);
    setVisible(visible != 0);
    if (floating != 0)
        Log("the menu bar cannot float; it stays docked", "VRK::UI::CCustomMenuBar::LoadSavedMenu");

    for (QAction* action : actions()) {
        if (QMenu* menu = action->menu(); menu != nullptr && menu->parent() == this)
            menu->deleteLater();
    }
    clear();

    bool incomplete = false;
    std::int32_t id = barId, style = 0, image = 0, separatorFlag = 0;
    std::string text, baseClass;
    for (std::int32_t i = 1; i <= buttonCount; ++i) {
        // Buttons are numbered from 1, so the first is under "ToolBarMenu\1". A missing number is
        // skipped and the rest are still read.
        if (!m_store.Open(std::string(kSavedMenuKey) + "\\" + std::to_string(i))) {
            incomplete = true;
            continue;
        }
        m_store.Read("ID", id);
        m_store.Read("Style", style);
        m_store.Read("Image", image);
        m_store.Read("Text", text);
        m_store.Read("BaseClass", baseClass);
        m_store.Read("Separator", separatorFlag);
        const bool separatorBefore = separatorFlag == 1;
        if (baseClass == "CVRKPToolbarComboBoxButton") {
            // A combo box cannot stand on the menu bar: the load ends here. The bar goes
            // back to its menus rather than keep a few bare buttons and no way to Exit.
            Log("the saved menu holds a combo box; its load stops", "VRK::UI::CCustomMenuBar::LoadSavedMenu");
            RestoreOriginalstate();
            emit menuReset();
            return false;
        }
        const bool plain = baseClass == "CVRKPToolbarButton";
        const bool dropDown = baseClass == "CVRKPToolbarMenuButton";
        // Other classes are passed over without marking the load incomplete.
        if (!plain && !dropDown)
            continue;
        if (separatorBefore)
            addSeparator();
        QAction* button = addAction(QString::fromStdString(text));
        button->setData(id);
        button->setProperty("dropDown", dropDown);
        // Ids outside the five commands change no flag.
        if (dropDown)
            m_visibility.MarkCommandVisible(id);
        m_savedButtons.push_back({id, text, baseClass, separatorBefore});
    }
    // Opened again because the loop left the store at the last button's key, while the name and
    // label setting belong to the bar.
    if (m_store.Open(kSavedMenuKey)) {
        std::string name;
        if (m_store.Read("Name", name))
            setWindowTitle(QString::fromStdString(name));
        std::int32_t labels = 0;
        // Has to be set before AdjustLayout below, which picks the button style from it.
        if (m_store.Read("TextLabels", labels))
            m_textLabels = labels != 0;
    }
    // A gap in the saved buttons could hide a command by accident, so all five are shown: with
    // three buttons and number 2 missing, 1 and 3 are recorded but decide nothing.
    if (buttonCount == 0 || incomplete)
        m_visibility.SetAllCommandVisibility();
    // The bar is rebuilt from its default menu; the saved buttons decided the flags.
    RestoreOriginalstate();
    // Sent after the rebuild, so a listener finds the default menus in place.
    emit menuReset();
    AdjustLayout();
    // Run once more for items that a listener added directly in response to menuReset.
    RebuildAccelerators();
    return true;
}

}  // namespace VRK::UI
