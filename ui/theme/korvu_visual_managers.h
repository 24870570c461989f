#pragma once
// The program's two managers of the VS 2012 family: CKORVUDefualt, its own look (white bars
// with black text in the third style), and CVRKPVisualManagerBlack12, the blue-grey one
// behind the application's dark switch, whose selected grid text follows the highlight's
// brightness.

#include "ui/theme/visual_manager.h"

namespace VRK::UI {

// Thread: UI; no state of its own.
class CKORVUDefualt : public CVRKPVisualManagerVS2012 {
public:
    CKORVUDefualt() : CVRKPVisualManagerVS2012(kThemeKorvu, Variant::Korvu) {}
    const char* GetRuntimeClassName() const override { return "CKORVUDefualt"; }
    static std::unique_ptr<CVRKPVisualManager> CreateObject() { return std::make_unique<CKORVUDefualt>(); }

    void ModifyGlobalColors() override;
    void OnUpdateSystemColors() override;
    int OnSetGridColorTheme(CKORVUGridCtrl* grid, GridColors& colors) override;
    std::uint32_t GetHighlightTextColor(std::uint32_t highlight) const override;
};

// Thread: UI; no state of its own.
class CVRKPVisualManagerBlack12 : public CVRKPVisualManagerVS2012 {
public:
    CVRKPVisualManagerBlack12() : CVRKPVisualManagerVS2012(kThemeKorvu, Variant::Black12) {}
    const char* GetRuntimeClassName() const override { return "CVRKPVisualManagerBlack12"; }
    static std::unique_ptr<CVRKPVisualManager> CreateObject() { return std::make_unique<CVRKPVisualManagerBlack12>(); }

    void ModifyGlobalColors() override;
    void OnUpdateSystemColors() override;
    int OnSetGridColorTheme(CKORVUGridCtrl* grid, GridColors& colors) override;
    // White on a highlight with any component below 129, else black.
    std::uint32_t GetHighlightTextColor(std::uint32_t highlight) const override;
};

// The bar colour row a manager of the program sets for a style (any style other than 0
// and 1 takes the third style's row). Thread: a value record.
struct BarColorRow {
    std::uint32_t face, shadow, hilite, dkShadow, light, text;
    bool operator==(const BarColorRow&) const = default;
};
BarColorRow KorvuBarColors(int style);
BarColorRow Black12BarColors(int style);

}  // namespace VRK::UI
