#pragma once
// The application's current look: which visual manager paints it, how a theme switch
// reaches every window (the Fusion style, the palette, the style sheet, every grid), the
// grey tool-bar icons and the tooltip set-up. A look changes this program only, never the
// desktop's settings.

#include <QProxyStyle>

#include <memory>

#include "ui/theme/visual_manager.h"

namespace VRK::UI {

class CKORVUGridCtrl;

// A manager class that can be made by its run-time class.
struct VisualManagerClass {
    const char* name;
    std::unique_ptr<CVRKPVisualManager> (*create)();
};
extern const VisualManagerClass kKORVUDefualtClass;
extern const VisualManagerClass kBlack12Class;

// The manager painting the program now (null before the first switch).
CVRKPVisualManager* GetVisualManager();
// Makes the program's style (CThemeStyle) the application's, once. Before the first window
// it costs nothing; set by the first look switch instead, it re-polishes every widget made.
void InstallThemeStyle();
// Makes a manager of the class current and applies it.
void SetDefaultManager(const VisualManagerClass& managerClass);
// Selects a look by theme id: the class when given, else the stock manager of the id.
// False (the current look stays) for an id that is no look.
bool SetVisualTheme(int themeId, const VisualManagerClass* managerClass = nullptr);
// The theme id of the last switch (the application's look id).
int GetVisualThemeId();
// Rebuilds the current manager's colours and applies them again (a colour setting changed).
void RedrawVisualManager();
// Fills a fresh colour set through the current manager and gives it to the grid; a null
// grid is ignored.
void ApplyGridColors(CKORVUGridCtrl* grid);
// The application object's dark switch: look id 9999 sets the dark style, rebuilds a
// Black12 manager that is current and makes Black12 the default. True when it acted.
bool SetDefaultVisualManager(int lookId);

// The Fusion style with the family's grey tool-bar icons. Thread: UI.
class CThemeStyle : public QProxyStyle {
    Q_OBJECT
public:
    CThemeStyle();
    void drawItemPixmap(QPainter* painter, const QRect& rect, int alignment, const QPixmap& pixmap) const override;
    // A table draws a row panel under each of its cells: drawn here as Fusion draws it, without
    // the frame colours Fusion works out (through HSV) before every element it is asked for.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    // Grey icons are drawn while the VS 2012 family paints and its grey-icon flag is on.
    static bool GrayIconsActive();
};

// The tooltips of every tool kind. Extended: a rich tooltip whose first line is a bold
// title; off: Qt's plain tooltip. The setting belongs to the running application object
// (off without one, and for a new one). Thread: UI.
class CVRKPTooltipManager {
public:
    static void SetTooltipParams(bool extended);
    static bool IsExtended();
    // "Title\nBody" as the extended tooltip's rich text.
    static QString FormatExtendedTooltip(const QString& text);
};

}  // namespace VRK::UI
