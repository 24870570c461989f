/*
 * Keeps the one current visual manager and carries its look into the Qt application. A theme
 * change makes a new manager, refreshes globalData, lets the manager set its bar colours and build
 * its look, and then applies the style, palette, style sheet and grid colours, in that order.
 * RedrawVisualManager repeats those steps for the manager already in place. The Fusion-based style
 * adds grey icons, and an event filter on the application shows the extended tooltips.
 */
#include "ui/theme/visual_theme.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QStyleFactory>
#include <QToolTip>
#include <QWidget>

#include "ui/grid/korvu_grid_ctrl.h"
#include "ui/theme/global_data.h"
#include "ui/theme/korvu_visual_managers.h"

namespace VRK::UI {

const VisualManagerClass kKORVUDefualtClass{"CKORVUDefualt", &CKORVUDefualt::CreateObject};
const VisualManagerClass kBlack12Class{"CVRKPVisualManagerBlack12", &CVRKPVisualManagerBlack12::CreateObject};

namespace {

struct ThemeState {
    std::unique_ptr<CVRKPVisualManager> manager;
    int themeId = kThemeLightDefault;
    // Turns true with the first manager, so later theme changes do not read the display again.
    bool displayRead = false;
};

// Stays process-wide: the look is the application's palette, style and style sheet, which Qt
// itself keeps once per process.
ThemeState& State()
{
    // Made on the first call, so it does not depend on the initialisation order of other globals.
    static ThemeState state;
    return state;
}

void ApplyToApplication()
{
    CVRKPVisualManager* manager = GetVisualManager();
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // A QCoreApplication without a GUI fails the cast, and then no palette, style or grid is
    // touched.
    if (manager == nullptr || app == nullptr)
        return;
    InstallThemeStyle();
    QApplication::setPalette(manager->GetPalette());
    app->setStyleSheet(manager->GetStyleSheet());
    // Includes hidden widgets and those without a parent, so a grid shown later already has the
    // new colours.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* grid = qobject_cast<CKORVUGridCtrl*>(widget))
            ApplyGridColors(grid);
    }
}

// The manager must not be null, since it is used without a check.
void MakeCurrent(std::unique_ptr<CVRKPVisualManager> manager)
{
    ThemeState& state = State();
    if (!state.displayRead) {
        globalData.UpdateSysColors();
        globalData.ReadDisplay();
        state.displayRead = true;
    }
    // Destroys the previous manager, so a pointer kept from GetVisualManager ends here.
    state.manager = std::move(manager);
    // Comes before ModifyGlobalColors so that the manager's bar colours are written last and
    // stand.
    globalData.UpdateSysColors();
    state.manager->ModifyGlobalColors();
    state.manager->OnUpdateSystemColors();
    ApplyToApplication();
}

constexpr const char* kTooltipFilterName = "KorvuTooltipFilter";

// Shows an extended tooltip in place of the plain one. A child of the application object it
// filters, so the setting lives and ends with that application. Thread: UI.
class CTooltipFilter : public QObject {
public:
    bool extended = false;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip || !extended)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        // Rich text keeps Qt's own tooltip, because FormatExtendedTooltip would escape its tags
        // and show them as text.
        if (widget == nullptr || widget->toolTip().isEmpty() || Qt::mightBeRichText(widget->toolTip()))
            return false;
        const auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(), CVRKPTooltipManager::FormatExtendedTooltip(widget->toolTip()), widget);
        // Stops the event here; otherwise the widget would go on to show its plain tooltip.
        return true;
    }
};

// The application's tooltip filter, made and installed on first need; null without an
// application.
CTooltipFilter* TooltipFilter(bool make)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return nullptr;
    // Found by its name: the class has no meta-object of its own to cast by.
    if (auto* found = app->findChild<QObject*>(QLatin1String(kTooltipFilterName), Qt::FindDirectChildrenOnly))
        return static_cast<CTooltipFilter*>(found);
    // Lets IsExtended ask for the setting without installing a filter.
    if (!make)
        return nullptr;
    auto* filter = new CTooltipFilter;
    filter->setObjectName(QLatin1String(kTooltipFilterName));
    // Makes the filter a direct child, which is where the search above looks, and has the
    // application delete it.
    filter->setParent(app);
    app->installEventFilter(filter);
    return filter;
}

}  // namespace

// QApplication takes ownership of the style passed to setStyle, so the new object is not deleted
// here.
void InstallThemeStyle()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr &&
        qobject_cast<CThemeStyle*>(QApplication::style()) == nullptr)
        QApplication::setStyle(new CThemeStyle);
}

CVRKPVisualManager* GetVisualManager() { return State().manager.get(); }

int GetVisualThemeId() { return State().themeId; }

void SetDefaultManager(const VisualManagerClass& managerClass) { MakeCurrent(managerClass.create()); }

// A given manager class wins over the id, which is then only recorded. A failed creation returns
// before the current manager or the stored id changes.
bool SetVisualTheme(int themeId, const VisualManagerClass* managerClass)
{
    std::unique_ptr<CVRKPVisualManager> manager =
        managerClass != nullptr ? managerClass->create() : CreateStockVisualManager(themeId);
    if (manager == nullptr)
        return false;
    State().themeId = themeId;
    MakeCurrent(std::move(manager));
    return true;
}

// Needed after a change to the accent or style statics, which an existing look does not follow by
// itself.
void RedrawVisualManager()
{
    if (CVRKPVisualManager* manager = GetVisualManager()) {
        globalData.UpdateSysColors();
        manager->ModifyGlobalColors();
        manager->OnUpdateSystemColors();
        ApplyToApplication();
    }
}

void ApplyGridColors(CKORVUGridCtrl* grid)
{
    CVRKPVisualManager* manager = GetVisualManager();
    if (grid == nullptr || manager == nullptr)
        return;
    GridColors colors;
    manager->OnSetGridColorTheme(grid, colors);
    grid->SetColorTheme(colors, 1, 0);
}

bool SetDefaultVisualManager(int lookId)
{
    if (lookId != kThemeKorvu)
        return false;
    // Must be set before the manager is made current, because its colours are built from the style
    // at that moment.
    CVRKPVisualManagerVS2012::m_Style = CVRKPVisualManagerVS2012::VS2012_Dark;
    if (auto* current = dynamic_cast<CVRKPVisualManagerBlack12*>(GetVisualManager()))
        current->OnUpdateSystemColors();
    SetDefaultManager(kBlack12Class);
    return true;
}

// ---------------------------------------------------------------- style and tooltips

CThemeStyle::CThemeStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

bool CThemeStyle::GrayIconsActive()
{
    return CVRKPVisualManagerVS2012::m_bAutoGrayscaleImages &&
           dynamic_cast<CVRKPVisualManagerVS2012*>(GetVisualManager()) != nullptr;
}

void CThemeStyle::drawItemPixmap(QPainter* painter, const QRect& rect, int alignment, const QPixmap& pixmap) const
{
    if (!GrayIconsActive() || pixmap.isNull()) {
        QProxyStyle::drawItemPixmap(painter, rect, alignment, pixmap);
        return;
    }
    // ARGB32 stores each pixel as a QRgb with colour not multiplied by alpha, so the grey value is
    // right for translucent pixels too.
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int gray = qGray(line[x]);
            // Alpha is kept, so the icon's outline stays: opaque red (255, 0, 0) becomes opaque
            // grey 87.
            line[x] = qRgba(gray, gray, gray, qAlpha(line[x]));
        }
    }
    QPixmap gray = QPixmap::fromImage(image);
    // Keeps the drawn size: 32 pixels at ratio 2 must still count as 16 units wide.
    gray.setDevicePixelRatio(pixmap.devicePixelRatio());
    QProxyStyle::drawItemPixmap(painter, rect, alignment, gray);
}

void CThemeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const
{
    // Fusion has no drawing of its own for the row panel and hands it to the common style.
    if (element == PE_PanelItemViewRow) {
        // The qualified call goes straight to the common style and skips QProxyStyle's forwarding
        // to Fusion.
        QCommonStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void CVRKPTooltipManager::SetTooltipParams(bool extended)
{
    if (CTooltipFilter* filter = TooltipFilter(true))
        filter->extended = extended;
}

bool CVRKPTooltipManager::IsExtended()
{
    const CTooltipFilter* filter = TooltipFilter(false);
    return filter != nullptr && filter->extended;
}

// The first line becomes the bold title and the rest the body, so "Save" followed by a second line
// "Writes the file" gives a bold "Save" above plain text. Without a line break the whole text is
// the title.
QString CVRKPTooltipManager::FormatExtendedTooltip(const QString& text)
{
    const qsizetype cut = text.indexOf(u'\n');
    const QString title = (cut < 0 ? text : text.left(cut)).toHtmlEscaped();
    if (cut < 0)
        return QStringLiteral("<b>%1</b>").arg(title);
    // Escaping comes before the line breaks are put in; the other way round, the break tags would
    // be escaped and shown.
    QString body = text.mid(cut + 1).toHtmlEscaped();
    body.replace(u'\n', QStringLiteral("<br>"));
    // The two-argument form of arg fills both places at once, so a "%2" inside the title stays as
    // typed.
    return QStringLiteral("<b>%1</b><br>%2").arg(title, body);
}

}  // namespace VRK::UI
