// The visual managers: bar colours by manager and style, the grid colour sets, the
// low-colour fallback, the dark switch, and one distinct palette per theme option and style.

#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "theme_test_support.h"
#include "ui/grid/korvu_grid_ctrl.h"
#include "ui/theme/app_look_rules.h"
#include "ui/theme/korvu_visual_managers.h"
#include "ui/theme/theme_look.h"
#include "ui/theme/visual_theme.h"

namespace VRK::UI {
namespace {

// Clears the shared statics both before and after each test, so a style or colour depth set by one
// cannot reach the next, nor tests outside this fixture. The order in SetUp matters: the
// application exists first, and the system colours are refreshed once the display flags are back
// at full colour.
class VisualManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VRK::UI::Test::App();
        ThemeTest::ResetThemeStatics();
        globalData.UpdateSysColors();
    }
    void TearDown() override { ThemeTest::ResetThemeStatics(); }
};

// Gathers the bar colours in BarColorRow's field order: face, shadow, highlight, dark shadow,
// light, text. The expected rows below are written in the same order, so a swap here would compare
// the wrong pairs.
BarColorRow GlobalBars()
{
    return {globalData.clrBarFace,     globalData.clrBarShadow, globalData.clrBarHilite,
            globalData.clrBarDkShadow, globalData.clrBarLight,  globalData.clrBarText};
}

// One manager and style with the bars they must give; korvu picks CKORVUDefualt, otherwise
// CVRKPVisualManagerBlack12.
struct BarCase {
    bool korvu;
    int style;
    BarColorRow expected;
};

// Both managers agree on styles 0 and 1 and part ways on the rest. The values 7 and -1 are no
// named style and must land on the same row as style 2, so the third set serves as the fallback.
TEST_F(VisualManagerTest, BarColoursByManagerAndStyle)
{
    const BarColorRow light{ThemeRgb(239, 239, 242), ThemeRgb(204, 206, 219), ThemeRgb(255, 255, 255),
                            ThemeRgb(162, 164, 165), ThemeRgb(254, 254, 254), ThemeRgb(30, 30, 30)};
    const BarColorRow dark{ThemeRgb(45, 45, 48),    ThemeRgb(120, 120, 120), ThemeRgb(104, 104, 104),
                           ThemeRgb(190, 190, 190), ThemeRgb(0, 0, 0),       ThemeRgb(241, 241, 241)};
    const BarColorRow korvuThird{ThemeRgb(255, 255, 255), ThemeRgb(255, 255, 255), ThemeRgb(190, 190, 190),
                                 ThemeRgb(150, 150, 150), ThemeRgb(0, 0, 0),       ThemeRgb(0, 0, 0)};
    const BarColorRow blackThird{ThemeRgb(214, 219, 233), ThemeRgb(190, 195, 203), ThemeRgb(255, 255, 255),
                                 ThemeRgb(133, 145, 162), ThemeRgb(241, 243, 248), ThemeRgb(27, 41, 62)};
    const BarCase cases[] = {
        {true, 0, light},  {true, 1, dark},  {true, 2, korvuThird},  {true, 7, korvuThird},
        {false, 0, light}, {false, 1, dark}, {false, 2, blackThird}, {false, -1, blackThird},
    };
    for (const BarCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.korvu ? "CKORVUDefualt" : "Black12") << " style " << c.style);
        // The style is a static shared by the managers and has to be set before
        // ModifyGlobalColors, which picks the colours by it.
        CVRKPVisualManagerVS2012::m_Style = c.style;
        std::unique_ptr<CVRKPVisualManager> manager =
            c.korvu ? CKORVUDefualt::CreateObject() : CVRKPVisualManagerBlack12::CreateObject();
        manager->ModifyGlobalColors();
        EXPECT_EQ(GlobalBars(), c.expected);
        // The brush is held apart from the colour value, so it is checked separately; a stale
        // brush would paint the old face.
        EXPECT_EQ(globalData.brBarFace.color(), ThemeColor(c.expected.face));
    }
}

// Takes the bars of the VS2010 manager as the reference, then expects both later managers to leave
// exactly those under 8 and 4 bits and under either high contrast flag, whatever the style.
TEST_F(VisualManagerTest, LowColourDisplaysKeepTheVs2010Colours)
{
    CVRKPVisualManagerVS2010 vs2010;
    vs2010.ModifyGlobalColors();
    const BarColorRow base = GlobalBars();
    struct Display {
        int bits;
        bool black;
        bool white;
    };
    for (const Display d :
         {Display{8, false, false}, Display{4, false, false}, Display{32, true, false}, Display{32, false, true}}) {
        for (int style = 0; style < 3; ++style) {
            // Refreshes the system colours first and sets the display flags after, so that the
            // managers see this case's values.
            globalData.UpdateSysColors();
            globalData.m_nBitsPerPixel = d.bits;
            globalData.m_bIsBlackHighContrast = d.black;
            globalData.m_bIsWhiteHighContrast = d.white;
            CVRKPVisualManagerVS2012::m_Style = style;
            CKORVUDefualt korvu;
            korvu.ModifyGlobalColors();
            EXPECT_EQ(GlobalBars(), base) << d.bits << " bits, style " << style;
            CVRKPVisualManagerBlack12 black;
            black.ModifyGlobalColors();
            EXPECT_EQ(GlobalBars(), base) << d.bits << " bits, style " << style;
        }
    }
}

// Goes one step beyond the bar colours: after OnUpdateSystemColors the whole palette must equal
// that of VS2010 at 8 bits, for each of the three styles.
TEST_F(VisualManagerTest, LowColourDisplaysKeepTheVs2010Look)
{
    globalData.m_nBitsPerPixel = 8;
    CVRKPVisualManagerVS2010 vs2010;
    vs2010.ModifyGlobalColors();
    vs2010.OnUpdateSystemColors();
    for (int style = 0; style < 3; ++style) {
        CVRKPVisualManagerVS2012::m_Style = style;
        CKORVUDefualt korvu;
        korvu.ModifyGlobalColors();
        korvu.OnUpdateSystemColors();
        EXPECT_EQ(korvu.GetPalette(), vs2010.GetPalette()) << style;
        CVRKPVisualManagerBlack12 black;
        black.ModifyGlobalColors();
        black.OnUpdateSystemColors();
        EXPECT_EQ(black.GetPalette(), vs2010.GetPalette()) << style;
    }
    // On a full-colour display the look is the style's own.
    globalData.m_nBitsPerPixel = 32;
    // The counterpart without which the test would also pass if the managers ignored their style
    // altogether. Here vs2010 still holds the palette it built at 8 bits.
    CKORVUDefualt korvu;
    korvu.ModifyGlobalColors();
    korvu.OnUpdateSystemColors();
    EXPECT_NE(korvu.GetPalette(), vs2010.GetPalette());
}

TEST_F(VisualManagerTest, TheScreenDepthIsReadAndHighContrastReadsFalse)
{
    // Zero replaces the 32 left by the reset, so a depth above 8 can only come from ReadDisplay.
    globalData.m_nBitsPerPixel = 0;
    globalData.ReadDisplay();
    EXPECT_GT(globalData.m_nBitsPerPixel, 8);
    EXPECT_FALSE(globalData.m_bIsBlackHighContrast);
    EXPECT_FALSE(globalData.m_bIsWhiteHighContrast);
    EXPECT_FALSE(globalData.IsLowColor());
}

// Returns the grid colours of the VS2012 base for a given manager. The qualified call bypasses
// virtual dispatch; a plain call would run the derived override and compare it with itself.
GridColors BaseGridColors(CVRKPVisualManagerVS2012& manager)
{
    GridColors colors;
    manager.CVRKPVisualManagerVS2012::OnSetGridColorTheme(nullptr, colors);
    return colors;
}

// Checks the dark set field by field. The blocks array counts from 0 while the failure messages
// count from 1, so blocks[6] is reported as block 7.
TEST_F(VisualManagerTest, DarkGridOfTheProgramsOwnManager)
{
    CVRKPVisualManagerVS2012::m_Style = CVRKPVisualManagerVS2012::VS2012_Dark;
    CKORVUDefualt manager;
    manager.ModifyGlobalColors();
    manager.OnUpdateSystemColors();
    // Read only after OnUpdateSystemColors, so that it is the highlight the grid colours are then
    // built from.
    const std::uint32_t h = manager.GetHighlightColor();
    GridColors colors;
    // Planted before the call to show that the manager fills in colours around it and leaves the
    // angle alone.
    colors.blocks[0].gradientAngle = 45;
    ASSERT_EQ(manager.OnSetGridColorTheme(nullptr, colors), 1);
    const std::uint32_t black = ThemeRgb(0, 0, 0);
    const std::uint32_t text = ThemeRgb(241, 241, 241);
    const std::uint32_t shadow = ThemeRgb(120, 120, 120);
    EXPECT_EQ(colors.background, black);
    EXPECT_EQ(colors.text, text);
    for (int block : {0, 1, 7}) {
        EXPECT_EQ(colors.blocks[block].background, black) << block + 1;
        EXPECT_EQ(colors.blocks[block].text, text) << block + 1;
        // kNoGridColor marks a colour as unset; here it means the block is filled flat, without a
        // gradient.
        EXPECT_EQ(colors.blocks[block].gradient, kNoGridColor) << block + 1;
    }
    EXPECT_EQ(colors.blocks[0].gradientAngle, 45u);  // angles are never touched
    EXPECT_EQ(colors.blocks[2].background, ThemeRgb(45, 45, 48));
    EXPECT_EQ(colors.blocks[2].border, shadow);
    // These three blocks carry the highlight as background, with black text on it.
    for (int block : {3, 4, 6}) {
        EXPECT_EQ(colors.blocks[block].background, h) << block + 1;
        EXPECT_EQ(colors.blocks[block].text, black) << block + 1;
    }
    EXPECT_EQ(colors.blocks[5].background, kNoGridColor);
    EXPECT_EQ(colors.blocks[5].text, text);
    EXPECT_EQ(colors.blocks[5].border, shadow);
    EXPECT_EQ(colors.blocks[7].border, shadow);
    EXPECT_EQ(colors.horizontalLine, shadow);
    EXPECT_EQ(colors.verticalLine, shadow);
}

// The highlight is forced after the manager has set itself up, and the text colour must follow it.
// A red or a blue of 128 is enough to give white text even when the other channels are 200, while
// 129 in all three gives black, so the limit lies between 128 and 129.
TEST_F(VisualManagerTest, Black12SelectedTextFollowsTheHighlightsBrightness)
{
    struct Case {
        std::uint32_t highlight;
        std::uint32_t text;
    };
    CVRKPVisualManagerVS2012::m_Style = CVRKPVisualManagerVS2012::VS2012_Dark;
    for (const Case c :
         {Case{ThemeRgb(200, 200, 128), ThemeRgb(255, 255, 255)}, Case{ThemeRgb(200, 200, 200), ThemeRgb(0, 0, 0)},
          Case{ThemeRgb(128, 200, 200), ThemeRgb(255, 255, 255)}, Case{ThemeRgb(129, 129, 129), ThemeRgb(0, 0, 0)}}) {
        CVRKPVisualManagerBlack12 manager;
        manager.ModifyGlobalColors();
        manager.OnUpdateSystemColors();
        // Has to come after OnUpdateSystemColors and before the grid colours are asked for, as it
        // replaces the highlight the look itself brought.
        manager.SetHighlightColor(c.highlight);
        GridColors colors;
        manager.OnSetGridColorTheme(nullptr, colors);
        for (int block : {3, 4, 6}) {
            EXPECT_EQ(colors.blocks[block].background, c.highlight);
            EXPECT_EQ(colors.blocks[block].text, c.text);
        }
    }
}

// Compares each manager's result with the VS2012 base for styles 0 and 2, where the managers have
// no grid colours of their own to add.
TEST_F(VisualManagerTest, LightAndThirdStylesKeepTheComponentsGridColours)
{
    for (int style : {0, 2}) {
        CVRKPVisualManagerVS2012::m_Style = style;
        for (bool korvu : {true, false}) {
            std::unique_ptr<CVRKPVisualManagerVS2012> manager;
            if (korvu)
                manager = std::make_unique<CKORVUDefualt>();
            else
                manager = std::make_unique<CVRKPVisualManagerBlack12>();
            manager->ModifyGlobalColors();
            manager->OnUpdateSystemColors();
            GridColors colors;
            manager->OnSetGridColorTheme(nullptr, colors);
            const GridColors base = BaseGridColors(*manager);
            // Compares the structures whole, so a field added to GridColors later is covered
            // without a change here.
            EXPECT_EQ(std::memcmp(&colors, &base, sizeof colors), 0) << "style " << style;
        }
    }
    // The dark style on a 256-colour display keeps them too.
    CVRKPVisualManagerVS2012::m_Style = 1;
    globalData.m_nBitsPerPixel = 8;
    CKORVUDefualt manager;
    manager.ModifyGlobalColors();
    manager.OnUpdateSystemColors();
    GridColors colors;
    manager.OnSetGridColorTheme(nullptr, colors);
    const GridColors base = BaseGridColors(manager);
    EXPECT_EQ(std::memcmp(&colors, &base, sizeof colors), 0);
}

// The dark style alone gets a ratio above 1; the light and third styles share 0.8.
TEST_F(VisualManagerTest, TheRatioFollowsTheStyle)
{
    for (int style : {0, 1, 2}) {
        CVRKPVisualManagerVS2012::m_Style = style;
        CKORVUDefualt manager;
        manager.ModifyGlobalColors();
        manager.OnUpdateSystemColors();
        EXPECT_DOUBLE_EQ(manager.GetRatio(), style == 1 ? 1.1 : 0.8);
    }
}

// Follows the colours the whole way: the manager fills the set, the grid stores it and its Qt
// palette takes the background and text from it.
TEST_F(VisualManagerTest, TheGridTakesTheManagersSetWithTheHeaderCopiedIntoItsSelectedForm)
{
    CVRKPVisualManagerVS2012::m_Style = CVRKPVisualManagerVS2012::VS2012_Dark;
    // Installs the manager that ApplyGridColors consults, so it must come first, and the style
    // before it.
    SetDefaultManager(kKORVUDefualtClass);
    CKORVUGridCtrl grid;
    ApplyGridColors(&grid);
    const GridColors& given = grid.GetColorTheme();
    EXPECT_EQ(given.background, ThemeRgb(0, 0, 0));
    EXPECT_EQ(grid.palette().color(QPalette::Base), QColor(0, 0, 0));
    EXPECT_EQ(grid.palette().color(QPalette::Text), QColor(241, 241, 241));
    // The grid keeps the set as the manager gave it; the copying of block 6 into block 7 happens
    // in PrepareGridColors, on the set it returns.
    const GridColors applied = PrepareGridColors(given);
    EXPECT_EQ(applied.blocks[6].background, given.blocks[5].background);
    EXPECT_EQ(applied.blocks[6].border, given.blocks[5].border);
    ApplyGridColors(nullptr);  // ignored
}

// Starts from a look with the plain base manager and style 0. An id of 17 is refused and must
// leave both untouched, whereas kThemeKorvu installs Black12, turns the style to 1 and carries the
// dark face through to the global colours and the application palette.
TEST_F(VisualManagerTest, TheDarkSwitchSelectsBlack12OnlyFor9999)
{
    SetVisualTheme(kThemeVS2008);
    EXPECT_FALSE(SetDefaultVisualManager(17));
    EXPECT_EQ(std::string(GetVisualManager()->GetRuntimeClassName()), "CVRKPVisualManager");
    EXPECT_EQ(CVRKPVisualManagerVS2012::m_Style, 0);
    EXPECT_TRUE(SetDefaultVisualManager(kThemeKorvu));
    EXPECT_EQ(std::string(GetVisualManager()->GetRuntimeClassName()), "CVRKPVisualManagerBlack12");
    EXPECT_EQ(CVRKPVisualManagerVS2012::m_Style, 1);
    EXPECT_EQ(globalData.clrBarFace, ThemeRgb(45, 45, 48));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(45, 45, 48));
    // Again, with Black12 current: it is rebuilt and stays dark.
    EXPECT_TRUE(SetDefaultVisualManager(kThemeKorvu));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(45, 45, 48));
}

TEST_F(VisualManagerTest, AnIdThatIsNoLookKeepsTheCurrentOne)
{
    // An ASSERT, since the comparisons below mean nothing unless the starting look was really
    // applied.
    ASSERT_TRUE(SetVisualTheme(kThemeOffice2003));
    const QPalette before = QApplication::palette();
    // One small number and one far outside the ids; neither may change the theme id or the
    // palette.
    EXPECT_FALSE(SetVisualTheme(12));
    EXPECT_FALSE(SetVisualTheme(4242));
    EXPECT_EQ(GetVisualThemeId(), kThemeOffice2003);
    EXPECT_EQ(QApplication::palette(), before);
}

// Every theme option, and each style of a theme with styles, applied through the plan:
// the palette the program gets.
struct NamedLook {
    std::string name;
    QPalette palette;
    QString sheet;
};

// Applies every theme and style in turn and notes the palette and style sheet each one leaves on
// the application. The last look stays applied when it returns.
std::vector<NamedLook> EveryLook()
{
    std::vector<NamedLook> looks;
    ThemeTest::CRecordingLookHost host;
    for (int theme = 0; theme <= kThemeIndexKorvu; ++theme) {
        const auto styles = CAppLookRules::StyleOptions(theme);
        // A theme without style options still gets one pass, with style 0.
        const int count = styles.empty() ? 1 : static_cast<int>(styles.size());
        for (int style = 0; style < count; ++style) {
            ThemeSettings settings;
            // The same index goes into all five style settings, so whichever of them the theme
            // reads, it gets the style of this pass.
            settings.appLook = theme;
            settings.appStyle = settings.appStyle2010 = settings.appStyle2013 = settings.appStyle2016 =
                settings.appStyleVS2012 = style;
            // The program's own look depends on the shared style, which the themes before it may
            // have changed; a fixed 0 makes its entry the same on each run.
            if (theme == kThemeIndexKorvu)
                CVRKPVisualManagerVS2012::m_Style = 0;
            ApplyAppLook(settings, host);
            // The name reads theme/style, for instance 10/1, and turns up in the failure messages.
            looks.push_back(
                {std::to_string(theme) + "/" + std::to_string(style), QApplication::palette(), qApp->styleSheet()});
        }
    }
    return looks;
}

// Each look is compared with each later one, 28 looks and so 378 pairs. Two options that looked
// the same would leave the user with a choice that does nothing.
TEST_F(VisualManagerTest, EveryThemeOptionAndStyleHasItsOwnPalette)
{
    const std::vector<NamedLook> looks = EveryLook();
    // Adds up to 28. It stops the test early if a theme or style is added or lost, and the sum
    // then has to be brought up to date.
    ASSERT_EQ(looks.size(), 8u + 4 + 3 * 5 + 1);
    for (std::size_t a = 0; a < looks.size(); ++a) {
        for (std::size_t b = a + 1; b < looks.size(); ++b) {
            EXPECT_NE(looks[a].palette, looks[b].palette) << looks[a].name << " and " << looks[b].name;
            EXPECT_NE(looks[a].sheet, looks[b].sheet) << looks[a].name << " and " << looks[b].name;
        }
    }
}

// The contrast ratio of two colours (1 to 21), as the readability guidelines measure it.
double Contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A link reads on the lists it sits in and on the dialogs' face under every look, the dark
// ones too; where the face and the lists lie on either side of mid-grey no colour reads on
// both, and the lists win.
TEST_F(VisualManagerTest, LinksReadOnEveryLook)
{
    // A colour counts as dark when white stands out on it more than black does, which for greys
    // holds up to 117 of 255.
    const auto dark = [](const QColor& c) { return Contrast(c, Qt::white) > Contrast(c, Qt::black); };
    for (const NamedLook& look : EveryLook()) {
        const QColor link = look.palette.color(QPalette::Link);
        const QColor base = look.palette.color(QPalette::Base);
        const QColor window = look.palette.color(QPalette::Window);
        // The limits of 4.5 on lists and 3.0 on the face are the ones LinkReads applies; changing
        // them there means changing them here.
        EXPECT_GE(Contrast(link, base), 4.5)
            << look.name << " link " << link.name().toStdString() << " on " << base.name().toStdString();
        if (dark(base) == dark(window)) {
            EXPECT_GE(Contrast(link, window), 3.0)
                << look.name << " link " << link.name().toStdString() << " on " << window.name().toStdString();
        }
    }
}

// The rule itself: the accent where it reads, else the blue of the base's side, moved
// toward the text as far as it takes.
TEST(ReadableLinkColor, AccentBlueOrMovedBlue)
{
    struct Case {
        const char* name;
        std::uint32_t accent, base, window, text, expected;
    };
    const std::uint32_t white = ThemeRgb(255, 255, 255), black = 0, darkGrey = ThemeRgb(0x25, 0x25, 0x26);
    // Each case takes a different way through ReadableLinkColor. The pale accent reaches a ratio
    // of only about 1.8 on white and the dark blue about 1.6 on the dark grey, so both give way to
    // a blue. On the 0x50 grey the light blue reaches about 3.8, 4.4 at 20 percent and 4.7 at 30,
    // so 30 is the first step to pass 4.5.
    const Case cases[] = {
        {"a readable accent", ThemeRgb(0x00, 0x55, 0x99), white, ThemeRgb(0xF0, 0xF0, 0xF0), black,
         ThemeRgb(0x00, 0x55, 0x99)},
        {"a pale accent on white", ThemeRgb(0xC0, 0xC0, 0xC0), white, white, black, ThemeRgb(0x00, 0x00, 0xEE)},
        {"dark blue on the dark look", ThemeRgb(0x00, 0x00, 0xEE), darkGrey, ThemeRgb(0x2D, 0x2D, 0x30),
         ThemeRgb(0xF1, 0xF1, 0xF1), ThemeRgb(0x6C, 0xB6, 0xFF)},
        {"a mid-grey face: the blue moves toward the text", ThemeRgb(0x30, 0x30, 0x30), ThemeRgb(0x50, 0x50, 0x50),
         ThemeRgb(0x50, 0x50, 0x50), white, BlendColor(ThemeRgb(0x6C, 0xB6, 0xFF), white, 30)},
    };
    for (const Case& c : cases) {
        // Only these four colours are set, being the ones ReadableLinkColor reads.
        ThemeLook look;
        look.accent = c.accent;
        look.base = c.base;
        look.window = c.window;
        look.text = c.text;
        EXPECT_EQ(ReadableLinkColor(look), c.expected) << c.name;
    }
}

TEST_F(VisualManagerTest, TheProgramsOwnLookDiffersByStyle)
{
    std::vector<QPalette> palettes;
    for (int style : {0, 1, 2}) {
        // Must be set before SetVisualTheme, because the palette built by that call depends on it.
        CVRKPVisualManagerVS2012::m_Style = style;
        SetVisualTheme(kThemeKorvu, &kKORVUDefualtClass);
        palettes.push_back(QApplication::palette());
    }
    // All three pairs are compared: two differences alone would not rule out that the remaining
    // pair is equal.
    EXPECT_NE(palettes[0], palettes[1]);
    EXPECT_NE(palettes[0], palettes[2]);
    EXPECT_NE(palettes[1], palettes[2]);
    // The third style: white bars with black text.
    EXPECT_EQ(palettes[2].color(QPalette::Window), QColor(255, 255, 255));
    EXPECT_EQ(palettes[2].color(QPalette::WindowText), QColor(0, 0, 0));
}

// Changes nothing but the accent between two applications of the same theme, so any difference in
// the palette comes from it.
TEST_F(VisualManagerTest, TheAccentColourReachesTheVs2012Look)
{
    ThemeSettings settings;
    settings.appLook = 10;
    ThemeTest::CRecordingLookHost host;
    ApplyAppLook(settings, host);
    const QPalette blue = QApplication::palette();
    settings.accentColor = 8;  // Red
    ApplyAppLook(settings, host);
    EXPECT_NE(QApplication::palette(), blue);
    // The link equals the accent only where the accent reads on the look's lists and face, as this
    // one does; otherwise ReadableLinkColor would put a blue in its place.
    EXPECT_EQ(QApplication::palette().color(QPalette::Link), ThemeColor(CVRKPVisualManagerVS2012::AccentColorToRGB(8)));
    // Numbers on either side of 0 to 9 fall back to accent 0 instead of reading past the colours.
    EXPECT_EQ(CVRKPVisualManagerVS2012::AccentColorToRGB(-1), CVRKPVisualManagerVS2012::AccentColorToRGB(0));
    EXPECT_EQ(CVRKPVisualManagerVS2012::AccentColorToRGB(10), CVRKPVisualManagerVS2012::AccentColorToRGB(0));
}

// The grids exist before the look changes and are never handed colours by the test, so the new
// ones must reach them through SetVisualTheme alone.
TEST_F(VisualManagerTest, ALookReachesEveryGridOfTheProgram)
{
    CKORVUGridCtrl first;
    CKORVUGridCtrl second;
    SetVisualTheme(kThemeDefaultDark);
    EXPECT_EQ(first.palette().color(QPalette::Base), second.palette().color(QPalette::Base));
    EXPECT_EQ(first.palette().color(QPalette::Base), QColor(43, 43, 43));
    SetVisualTheme(kThemeLightDefault);
    EXPECT_EQ(second.palette().color(QPalette::Base), QColor(255, 255, 255));
}

TEST_F(VisualManagerTest, GreyIconsOnlyUnderTheVs2012Family)
{
    // The flag is on for both themes, which shows that it is not enough by itself: the theme in
    // force has to belong to the VS2012 family too.
    CVRKPVisualManagerVS2012::m_bAutoGrayscaleImages = true;
    SetVisualTheme(kThemeOffice2003);
    EXPECT_FALSE(CThemeStyle::GrayIconsActive());
    SetVisualTheme(kThemeVS2012Light);
    EXPECT_TRUE(CThemeStyle::GrayIconsActive());
    // A red pixmap drawn through the style comes out grey.
    QPixmap red(4, 4);
    red.fill(Qt::red);
    QImage target(4, 4, QImage::Format_ARGB32);
    target.fill(Qt::white);
    {
        // The inner braces end the painter before the image is read.
        QPainter painter(&target);
        QApplication::style()->drawItemPixmap(&painter, QRect(0, 0, 4, 4), Qt::AlignCenter, red);
    }
    const QColor drawn = target.pixelColor(1, 1);
    EXPECT_EQ(drawn.red(), drawn.green());
    EXPECT_EQ(drawn.green(), drawn.blue());
}

// The row panel a table draws under each cell looks as Fusion draws it: plain, alternate,
// selected, inactive and disabled rows, in the current theme's palette.
TEST_F(VisualManagerTest, TheRowPanelIsDrawnAsFusionDrawsIt)
{
    SetVisualTheme(kThemeOffice2003);
    // A style object of the test's own, set against a plain Fusion one, so both draw from the same
    // option in the same call.
    CThemeStyle theme;
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_NE(fusion, nullptr);
    QTableView table;
    struct Case {
        const char* title;
        QStyle::State state;
        bool alternate;
    };
    const Case cases[] = {
        {"plain", QStyle::State_Enabled | QStyle::State_Active, false},
        {"alternate", QStyle::State_Enabled | QStyle::State_Active, true},
        {"selected", QStyle::State_Enabled | QStyle::State_Active | QStyle::State_Selected, false},
        {"selected, alternate", QStyle::State_Enabled | QStyle::State_Selected, true},
        {"inactive, selected", QStyle::State_Enabled | QStyle::State_Selected, false},
        {"disabled, selected", QStyle::State_Selected, false},
    };
    for (const Case& c : cases) {
        QStyleOptionViewItem option;
        option.initFrom(&table);
        option.rect = QRect(2, 2, 30, 12);
        // Comes after initFrom, which fills in a state from the widget and would otherwise
        // overwrite the one under test.
        option.state = c.state;
        option.showDecorationSelected = true;
        if (c.alternate)
            option.features |= QStyleOptionViewItem::Alternate;
        QImage pictures[2];
        const QStyle* styles[] = {&theme, fusion.get()};
        for (int i = 0; i < 2; ++i) {
            // The image leaves two pixels around the 30 by 12 rectangle on each side, so drawing
            // outside the row would show up as a difference too.
            pictures[i] = QImage(34, 16, QImage::Format_ARGB32);
            pictures[i].fill(Qt::white);
            QPainter painter(&pictures[i]);
            styles[i]->drawPrimitive(QStyle::PE_PanelItemViewRow, &option, &painter, &table);
        }
        EXPECT_TRUE(pictures[0] == pictures[1]) << c.title;
    }
}

TEST_F(VisualManagerTest, ExtendedTooltipsHaveABoldTitleLine)
{
    // A text of one line becomes a bold title with no break after it.
    EXPECT_EQ(CVRKPTooltipManager::FormatExtendedTooltip("Buy"), "<b>Buy</b>");
    // The text is escaped before the tags are added, so angle brackets in it show as typed. Each
    // newline turns into a line break, and only the first line is bold.
    EXPECT_EQ(CVRKPTooltipManager::FormatExtendedTooltip("Buy\nOpens the <order> window\nF1"),
              "<b>Buy</b><br>Opens the &lt;order&gt; window<br>F1");
    CVRKPTooltipManager::SetTooltipParams(false);
    EXPECT_FALSE(CVRKPTooltipManager::IsExtended());
    CVRKPTooltipManager::SetTooltipParams(true);
    EXPECT_TRUE(CVRKPTooltipManager::IsExtended());
}

}  // namespace
}  // namespace VRK::UI

namespace VRK::UI {
namespace {

// Sends the same help event twice, first with extended tooltips on and then off, and reads what Qt
// would show. The setting is not part of ResetThemeStatics, so it stays off after this test.
TEST(TooltipManager, TheExtendedTooltipReplacesThePlainOne)
{
    VRK::UI::Test::App();
    QWidget widget;
    widget.setToolTip(QStringLiteral("Save\nSaves the workspace"));
    widget.resize(50, 20);
    widget.show();
    CVRKPTooltipManager::SetTooltipParams(true);
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), widget.mapToGlobal(QPoint(5, 5)));
    // sendEvent delivers at once, so the tooltip text can be read on the next line without running
    // the event loop.
    QCoreApplication::sendEvent(&widget, &help);
    EXPECT_EQ(QToolTip::text(), "<b>Save</b><br>Saves the workspace");
    // Takes the first tooltip down, so its text cannot be mistaken for the answer to the second
    // event.
    QToolTip::hideText();
    CVRKPTooltipManager::SetTooltipParams(false);
    QHelpEvent plain(QEvent::ToolTip, QPoint(5, 5), widget.mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(&widget, &plain);
    EXPECT_EQ(QToolTip::text(), "Save\nSaves the workspace");
    QToolTip::hideText();
}

}  // namespace
}  // namespace VRK::UI
