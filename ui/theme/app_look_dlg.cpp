/*
 * Shows the theme settings as a property list and applies each edit at once, without an OK step.
 * An edit goes from the list into m_settings, on to the host, and then through ApplyAppLook to the
 * whole program. OnInitDialog fills the list and must run before the dialog is shown; exec sees to
 * that if the caller hasn't. In start-up mode the stored look is applied first, and the dialog may
 * then end without ever appearing.
 */
#include "ui/theme/app_look_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/settings/property_tree.h"
#include "ui/theme/visual_theme.h"

namespace VRK::UI {

namespace {

constexpr int kBannerWidth = 407;
constexpr int kBannerHeight = 85;
constexpr int kSwatchSize = 14;
// The dialog's 289 by 228 dialog units at the usual 8-point font, a little taller so the
// whole list shows without a scroll bar.
constexpr int kDialogWidth = 434;
constexpr int kDialogHeight = 470;
constexpr int kNameColumnPercent = 60;

// Gives the position of the first equal text, or -1 when there is none. Callers pass the -1 on, so
// whatever takes the index must allow for it.
int IndexOf(const std::vector<std::u16string>& options, const std::u16string& text)
{
    const auto found = std::find(options.begin(), options.end(), text);
    return found == options.end() ? -1 : static_cast<int>(found - options.begin());
}

// The reverse of IndexOf: an index outside the list, -1 included, gives an empty text instead of
// reading past the end.
std::u16string OptionText(const std::vector<std::u16string>& options, int index)
{
    return index >= 0 && index < static_cast<int>(options.size()) ? options[static_cast<std::size_t>(index)]
                                                                  : std::u16string();
}

QPixmap Swatch(std::uint32_t color)
{
    QPixmap swatch(kSwatchSize, kSwatchSize);
    swatch.fill(ThemeColor(color));
    return swatch;
}

}  // namespace

// ---------------------------------------------------------------- CColorListProp

CColorListProp::CColorListProp(std::u16string name, std::uint32_t id, int selected, std::u16string description)
    : CVRKPProp(std::move(name), id, CPropertyValue::String(OptionText(CAppLookRules::AccentOptions(), selected)),
                std::move(description))
{
    // Added in the order of AccentOptions, because GetOptionColor uses the position in this list
    // as the accent number.
    for (const auto& option : CAppLookRules::AccentOptions())
        AddOption(option);
    // The selection is found again by comparing texts, so the value should only be one of the
    // listed options.
    AllowEdit(false);
}

std::uint32_t CColorListProp::GetOptionColor(int option) const
{
    // Catches the -1 that GetSelectedOption returns when the value matches no option.
    if (option < 0 || option >= static_cast<int>(GetOptions().size()))
        return kAutomaticColor;
    return CVRKPVisualManagerVS2012::AccentColorToRGB(option);
}

// No index is stored; it is worked out from the current text, so it can't drift from the value
// after an edit.
int CColorListProp::GetSelectedOption() const { return IndexOf(GetOptions(), GetValue().GetString()); }

// ---------------------------------------------------------------- CAppLookDlg

CAppLookDlg::CAppLookDlg(bool startup, IAppLookHost& host, QWidget* parent)
    : CKORVUDialog(parent), m_startup(startup), m_host(host)
{
    setWindowTitle(QStringLiteral("Application Theme"));
    resize(kDialogWidth, kDialogHeight);

    auto* layout = new QVBoxLayout(this);
    m_picture = new QLabel(this);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setMinimumHeight(kBannerHeight);
    layout->addWidget(m_picture);

    m_tree = new PropertyTree(this);
    // The list shows neither its tool bar, its search box nor its header.
    if (auto* tools = m_tree->findChild<QToolBar*>())
        tools->hide();
    m_tree->GetSearchBox()->hide();
    // Only labels directly under the tree widget are hidden; labels nested deeper inside it are
    // left as they are.
    for (QLabel* description : m_tree->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        description->hide();
    m_tree->GetTreeView()->setHeaderHidden(true);
    m_tree->GetTreeView()->setRootIsDecorated(false);
    layout->addWidget(m_tree, 1);

    m_note = new QLabel(QStringLiteral("Note: you may change the application theme in  "
                                       "\"View | Application Theme...\" dialog."),
                        this);
    m_note->setWordWrap(true);
    layout->addWidget(m_note);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    auto* bottom = new QHBoxLayout;
    m_show = new QCheckBox(QStringLiteral("S&how this dialog at startup"), this);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    bottom->addWidget(m_show);
    bottom->addStretch(1);
    bottom->addWidget(m_close);
    layout->addLayout(bottom);
    // Closing goes through reject, since that is where the check box is stored.
    connect(m_close, &QPushButton::clicked, this, &CAppLookDlg::reject);
    connect(m_tree, &PropertyTree::PropertyChanged, this, [this](CVRKPProp* item) { OnPropertyChanged(item); });
    // Activating a row can open its editor, and the colour swatches have to be put into that combo
    // box each time. DecorateAccentEditor itself checks that it is the accent row's.
    connect(m_tree->GetTreeView(), &QTreeWidget::itemActivated, this, [this] { DecorateAccentEditor(); });

    // Both modes open with the one stored start-up choice.
    m_show->setChecked(m_host.GetAppLookShow());
}

CAppLookDlg::~CAppLookDlg() = default;

void CAppLookDlg::resizeEvent(QResizeEvent* event)
{
    CKORVUDialog::resizeEvent(event);
    // From the dialog's own width: the list's viewport is laid out only later.
    constexpr int kFrameAndScrollBar = 48;
    // At the starting width of 434 this gives (434 - 48) * 60 / 100 = 231 pixels for the names,
    // rounded down.
    m_tree->GetTreeView()->setColumnWidth(0, (width() - kFrameAndScrollBar) * kNameColumnPercent / 100);
}

CVRKPPropList& CAppLookDlg::GetPropList() { return m_tree->GetList(); }

QString CAppLookDlg::GetNoteText() const { return m_note->text(); }

// Draws the banner from the given palette alone, so it has to be made again whenever the look
// changes. The background runs from the highlight colour on the left to the window colour on the
// right.
QPixmap CAppLookDlg::MakeBanner(const QPalette& palette)
{
    QPixmap banner(kBannerWidth, kBannerHeight);
    QPainter painter(&banner);
    QLinearGradient gradient(0, 0, kBannerWidth, 0);
    gradient.setColorAt(0.0, palette.color(QPalette::Highlight));
    gradient.setColorAt(1.0, palette.color(QPalette::Window));
    painter.fillRect(banner.rect(), gradient);
    QFont title = painter.font();
    title.setPixelSize(30);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(palette.color(QPalette::HighlightedText));
    // Both texts keep 16 pixels free on each side, which leaves 375 of the 407 for the text.
    painter.drawText(QRect(16, 8, kBannerWidth - 32, 44), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("KORVU"));
    QFont caption = painter.font();
    caption.setPixelSize(13);
    caption.setBold(false);
    painter.setFont(caption);
    painter.setPen(palette.color(QPalette::WindowText));
    painter.drawText(QRect(16, 50, kBannerWidth - 32, 26), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Application Theme"));
    return banner;
}

// Returns false when the dialog shouldn't be shown, which happens only in start-up mode with the
// check box cleared. The look has been applied by then all the same.
bool CAppLookDlg::OnInitDialog()
{
    // Tells exec that this has run, so a caller may initialise the dialog itself without the list
    // being filled and the look applied twice.
    m_initialised = true;
    m_settings = m_host.GetThemeSettings();
    // The stored theme number is turned into one that fits the list before AddProperties uses it
    // to choose the selected text and the matching styles.
    m_settings.appLook = CAppLookRules::ThemeIndexForList(m_settings.appLook);
    AddProperties();
    FillStyleList();
    m_tree->GetTreeView()->setFocus();
    if (m_startup) {
        // The program's own look has no option in the list; its stored look id brings it back.
        ThemeSettings running = m_settings;
        // Only the copy gets the running look. m_settings keeps the index used by the list, and a
        // later edit starts from that.
        running.appLook = CAppLookRules::StartupThemeIndex(m_settings.appLook, m_host.GetApplicationLookId());
        ApplyTheme(running);
        if (!m_show->isChecked()) {
            // Nothing will be shown, so the focus goes back to the window that should have it.
            m_host.RestoreFocus();
            return false;
        }
    }
    // Needed outside start-up mode, where ApplyTheme hasn't run yet and the picture is still
    // empty.
    m_picture->setPixmap(MakeBanner(QApplication::palette()));
    return true;
}

int CAppLookDlg::exec()
{
    // With nothing to show, the modal loop is never entered. The result is set as well, so that
    // result() agrees with the returned value.
    if (!m_initialised && !OnInitDialog()) {
        setResult(QDialog::Rejected);
        return QDialog::Rejected;
    }
    return QDialog::exec();
}

// Builds the whole list from m_settings. It runs at the start and again after a change of theme,
// because the available styles depend on the theme. Pointers to earlier items must not be used
// after this.
void CAppLookDlg::AddProperties()
{
    CVRKPPropList& list = GetPropList();
    list.RemoveAll();
    // Cleared along with the list, so it doesn't go on pointing to an item that has been removed.
    m_styleProp = nullptr;
    // Makes an item whose value must be one of the options. A selected index outside them leaves
    // the value empty.
    auto addList = [&list](const char16_t* name, int id, const std::vector<std::u16string>& options, int selected,
                           const char16_t* description) {
        auto* item = new CVRKPProp(name, static_cast<std::uint32_t>(id),
                                   CPropertyValue::String(OptionText(options, selected)), description);
        for (const auto& option : options)
            item->AddOption(option);
        item->AllowEdit(false);
        list.AddProperty(item, false, false);
        return item;
    };
    auto addFlag = [&list](const char16_t* name, int id, bool value) {
        list.AddProperty(new CVRKPProp(name, static_cast<std::uint32_t>(id), CPropertyValue::Bool(value), u""), false,
                         false);
    };
    CVRKPProp* theme = addList(u"Application Theme", kPropTheme, CAppLookRules::ThemeOptions(), m_settings.appLook,
                               u"Choose a general application theme");
    // Both the options and the selected style are worked out for the current theme, so
    // m_settings.appLook must be up to date here.
    m_styleProp = addList(u"Style", kPropStyle, CAppLookRules::StyleOptions(m_settings.appLook),
                          CAppLookRules::SelectedStyle(m_settings, m_settings.appLook), u"Choose a style");
    list.AddProperty(new CColorListProp(u"Accent Color", kPropAccent, m_settings.accentColor, u""), false, false);
    addFlag(u"Gray Icons (VS 2012 only)", kPropGrayIcons, m_settings.grayIcons);
    addFlag(u"OneNote\u00AE-style MDI tabs", kPropOneNoteTabs, m_settings.oneNoteTabs);
    addFlag(u"Docking Tab Colors", kPropDockTabColors, m_settings.dockTabColors);
    addFlag(u"3D Rounded Docking Tabs (VS 2005 only)", kPropRoundedTabs, m_settings.roundedTabs);
    addFlag(u"Extended Tooltip", kPropExtendedTooltip, m_settings.customTooltips);
    addFlag(u"Maximize Floating Panes", kPropMaximizeFloating, m_settings.maximizeFloatingPanes);
    addFlag(u"Double-click Maximizes Floating Panes", kPropDblClickMaximize, m_settings.dblClickMaximizeFloatingPanes);
    addFlag(u"Show Hidden Panes on Mouse Click", kPropShowHiddenOnClick, m_settings.showHiddenPanesOnClick);
    addFlag(u"Auto-hide Panes Animation", kPropAutoHideAnimation, m_settings.autoHidePanesAnimation);
    // The rows have to exist before RowOf can find the theme's row and make it current.
    m_tree->Rebuild();
    if (QTreeWidgetItem* row = m_tree->RowOf(theme))
        m_tree->GetTreeView()->setCurrentItem(row);
}

// Works out from m_settings which rows can be edited and passes that on to the items; the style
// options themselves come from AddProperties. It must run after each AddProperties, as new items
// don't have these states yet.
void CAppLookDlg::FillStyleList()
{
    CVRKPPropList& list = GetPropList();
    const CAppLookRules::Enables enables = CAppLookRules::EnableRules(m_settings);
    auto enable = [&list](int id, bool on) {
        // An id that isn't in the list is passed over.
        if (CVRKPProp* item = list.FindItemByID(static_cast<std::uint32_t>(id)))
            item->Enable(on);
    };
    enable(kPropStyle, enables.style);
    enable(kPropRoundedTabs, enables.roundedTabs);
    enable(kPropGrayIcons, enables.grayIcons);
    enable(kPropAccent, enables.accent);
    enable(kPropDblClickMaximize, enables.dblClickMaximize);
    // Inside the tree's commit the rebuild waits until the commit is over.
    m_tree->Rebuild();
    // Runs from the event loop, after the commit in progress has ended. Since the dialog is the
    // context object, Qt drops the call if the dialog is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_tree->Rebuild();
            DecorateAccentRow();
        },
        Qt::QueuedConnection);
    // The swatch belongs to the tree's row and not to the property, so it is set again after a
    // rebuild, both here and in the queued call.
    DecorateAccentRow();
}

// Handles one edit in a fixed order: read the item, update m_settings, store it through the host,
// adjust the list, then apply the look.
void CAppLookDlg::OnPropertyChanged(CVRKPProp* item)
{
    if (item == nullptr)
        return;
    // The id, option and flag are all read before AddProperties can clear the list, and the item
    // isn't touched after that.
    const int id = static_cast<int>(item->GetData());
    // For a yes/no item there is no matching option and this is -1. StoreChange gets the option
    // and the flag together with the id that tells which setting is meant.
    const int option = IndexOf(item->GetOptions(), item->GetValue().GetString());
    CAppLookRules::StoreChange(m_settings, id, option, item->GetValue().GetBool());
    m_host.SetThemeSettings(m_settings);
    if (id == kPropTheme) {
        // The style list is the new theme's: the items are made again (the tree, inside
        // its commit, sees the list refilled and rebuilds once the commit is over).
        AddProperties();
        FillStyleList();
    } else if (id == kPropMaximizeFloating) {
        // The items stay in place here; only the enabled states are worked out again from the
        // changed flag.
        FillStyleList();
    }
    ApplyTheme();
}

void CAppLookDlg::ApplyTheme() { ApplyTheme(m_settings); }

// Takes the settings as an argument because at start-up the look to apply can differ from the one
// selected in the list.
void CAppLookDlg::ApplyTheme(const ThemeSettings& settings)
{
    ApplyAppLook(settings, m_host);
    // The dialog takes the new look too, and so does its banner.
    m_picture->setPixmap(MakeBanner(QApplication::palette()));
    DecorateAccentRow();
}

void CAppLookDlg::DecorateAccentRow()
{
    auto* accent = dynamic_cast<CColorListProp*>(GetPropList().FindItemByID(kPropAccent));
    if (accent == nullptr)
        return;
    // Column 1 holds the value. When the list has no row for the accent, there is nothing to mark.
    if (QTreeWidgetItem* row = m_tree->RowOf(accent))
        row->setIcon(1, QIcon(Swatch(accent->GetOptionColor(accent->GetSelectedOption()))));
}

// Puts a swatch beside each entry of the open accent combo box. Other rows, such as the theme's,
// can have an open combo box too, so the editor is compared with the widget in the accent row
// before its entries are changed.
void CAppLookDlg::DecorateAccentEditor()
{
    auto* accent = dynamic_cast<CColorListProp*>(GetPropList().FindItemByID(kPropAccent));
    auto* combo = qobject_cast<QComboBox*>(m_tree->GetOpenEditor());
    if (accent == nullptr || combo == nullptr || m_tree->RowOf(accent) == nullptr ||
        m_tree->GetTreeView()->itemWidget(m_tree->RowOf(accent), 1) != combo)
        return;
    // The entry's position serves as the accent number, so the combo box must list the options in
    // the property's order.
    for (int option = 0; option < combo->count(); ++option)
        combo->setItemIcon(option, QIcon(Swatch(accent->GetOptionColor(option))));
    // Lets the opened list show as many entries as there are accent colours, without scrolling.
    combo->setMaxVisibleItems(kAccentColorCount);
}

// Also reached with the Escape key, as in any QDialog. Only the check box is saved here: the theme
// edits were stored as they were made, and closing doesn't undo them.
void CAppLookDlg::reject()
{
    m_host.SetAppLookShow(m_show->isChecked());
    CKORVUDialog::reject();
}

}  // namespace VRK::UI
