#include "settings/settings_sheet_model.h"

namespace VRK::Settings {

namespace {

using K = SheetControlKind;

SheetControl Check(int id, std::string caption, std::string group = {}, int column = 0)
{
    SheetControl c;
    c.id = id;
    c.kind = K::CheckBox;
    c.caption = std::move(caption);
    c.group = std::move(group);
    c.column = column;
    return c;
}

SheetControl Edit(int id, std::string label, bool digitsOnly, std::string group = {}, int column = 0)
{
    SheetControl c;
    c.id = id;
    c.kind = K::Edit;
    c.label = std::move(label);
    c.digitsOnly = digitsOnly;
    c.group = std::move(group);
    c.column = column;
    return c;
}

SheetControl List(int id, std::string label, bool sorted, std::vector<std::string> items, std::string group = {},
                  int column = 0)
{
    SheetControl c;
    c.id = id;
    c.kind = K::DropList;
    c.label = std::move(label);
    c.sorted = sorted;
    c.items = std::move(items);
    c.group = std::move(group);
    c.column = column;
    return c;
}

SheetControl WithLabelId(SheetControl c, int labelId)
{
    c.labelId = labelId;
    return c;
}

SheetControl Unbound(SheetControl c)
{
    c.bound = false;
    return c;
}

SheetControl Hidden(SheetControl c)
{
    c.hidden = true;
    return c;
}

const std::vector<std::string> kBookItems{"Selected Script", "ALL"};

SheetPageForm MakeCommonForm()
{
    SheetPageForm form;
    form.caption = "setting";
    form.templateId = 322;
    form.controls = {
        Check(1213, "LTPM2M"),
        Check(35008, "HideBarOnLogout"),
        List(1190, "Depth Window Header :", false, {"Hide", "Show"}),
        Check(1273, "API Order"),
        Edit(1087, "API Port :", false),
        Check(1296, "Greek Values", "Option"),
        Check(1381, "StartAllEnable", "Option"),
        Check(1718, "DeltaHedge", "Option"),
        Check(1719, "VolDiffSingleLeg", "Option"),
        Check(1726, "SpreadEntryVisible", "Option"),
        Check(kWatchDlgVisibleCheck, "Watch Dlg Visible", "Option"),
        Check(1728, "Add To AutoDelta", "Option"),
        Check(1274, "Auto Scroll", "TOD"),
        Check(1276, "Opposite price order on Limit", "TOD"),
        Check(1317, "Market Button Enable", "TOD"),
        Edit(1089, "MAX. Quantity :", true, "TOD"),
        Check(1226, "Verbose", "Log Level"),
        Check(1225, "Detailed", "Log Level"),
        Check(1187, "Trace", "Log Level"),
        Check(1272, "OrderLogHide", "Log Level"),
        WithLabelId(List(1191, "OrderBookOpenWith :", true, kBookItems, {}, 1), 1227),
        WithLabelId(List(1192, "PendingBookOpenWith :", true, kBookItems, {}, 1), 1228),
        WithLabelId(List(1193, "TradeBookOpenWith :", true, kBookItems, {}, 1), 1229),
        WithLabelId(List(1194, "NetPositonOpenWith :", true, kBookItems, {}, 1), 1230),
        Edit(1088, "AlgoDigit  :", false, {}, 1),
        Check(1278, "Negative Price Allow", {}, 1),
        Check(1275, "Show Filter", {}, 1),
        Check(1277, "Previous NetPosition", {}, 1),
        Check(1348, "Disable SquareUp All in Netposition", {}, 1),
        Unbound(Check(1231, "CancelOrderConfig", {}, 1)),
        Check(1704, "NetPosition Expiry", {}, 1),
        Check(1729, "InsertDynamicValue", {}, 1),
        Check(kSpinDepthCheck, "SpinDeapthTabView", {}, 1),
        Check(kTodFrameCheck, "TODFrame", {}, 1),
        Check(1865, "Filter At First Position", {}, 1),
        Check(1936, "Focus On SecurityID(Quotix)", {}, 1),
        Check(1705, "Exchange", "NetPosition Key", 1),
        Check(1706, "SecurityID", "NetPosition Key", 1),
        Check(1707, "ClientID", "NetPosition Key", 1),
        Check(1708, "ManagerID", "NetPosition Key", 1),
        Check(1709, "MemberID", "NetPosition Key", 1),
        Check(1710, "ProductType", "NetPosition Key", 1),
        Check(1711, "OpenClose", "NetPosition Key", 1),
        Check(1712, "ApplicationName", "NetPosition Key", 1),
        Check(1713, "Refence Text", "NetPosition Key", 1),
        // The template's controls that nothing shows.
        Hidden(Check(1215, "Check Surveillance", {}, 1)),
        Hidden(Unbound(Check(1715, "UserID", "NetPosition Key", 1))),
        Hidden(Unbound(List(1676, "Greek Calculation", false, {}, {}, 1))),
    };
    return form;
}

SheetPageForm MakeWorkSpaceForm()
{
    SheetPageForm form;
    form.caption = "WorkStation";
    form.templateId = 321;
    SheetControl lock = WithLabelId(Edit(1202, "Lock WorkSpace :", true), 1184);
    lock.unit = "Minutes";
    form.controls = {
        Check(1900, "Retain"),
        Check(1203, "Auto Lock"),
        Unbound(Check(1204, "ShowHideTime")),
        lock,
        List(1205, "On Close Save Worksapce Alert :", true, {}),
        Check(1406, "Show/Hide Time", "Time"),
        [] {
            SheetControl c = Check(1407, "Local Time", "Time");
            c.kind = K::RadioButton;
            return c;
        }(),
        [] {
            SheetControl c = Check(1408, "Exchange Time", "Time");
            c.kind = K::RadioButton;
            return c;
        }(),
        List(1409, "Select Exchange :", true, {}, "Time"),
        WithLabelId(Edit(1206, "Order Timer :", true, "Time"), 1706),
        // The sound fields the template keeps out of sight.
        Hidden(WithLabelId(Edit(1249, "Buy Trd Sound :", false), 1191)),
        Hidden(WithLabelId(Edit(1250, "Sell Trd Sound :", false), 1192)),
    };
    return form;
}

}  // namespace

const SheetPageForm& SettingCommonForm()
{
    static const SheetPageForm form = MakeCommonForm();
    return form;
}

const SheetPageForm& SettingWorkSpaceForm()
{
    static const SheetPageForm form = MakeWorkSpaceForm();
    return form;
}

std::optional<std::string> RestartNoticeText(int checkBoxId)
{
    switch (checkBoxId) {
    case kTodFrameCheck:
        return std::string("Application must be restart for apply TODFrame setting.");
    case kSpinDepthCheck:
        return std::string("Application must be restart for apply SpinDepth setting.");
    case kWatchDlgVisibleCheck:
        return std::string("Application must be restart for apply Watch Dlg Visible setting.");
    default:
        return std::nullopt;
    }
}

void SettingsSheetModel::OnCheckBoxClicked(int id, void* page)
{
    const std::optional<std::string> text = RestartNoticeText(id);
    if (!text || m_services.box == nullptr)
        return;
    VRK::UI::MessageBoxRequest request;
    request.caption = kRestartCaption;
    request.text = *text;
    request.buttonKind = VRK::UI::MB_KIND_OK;
    request.iconKind = VRK::UI::MB_ICON_KIND_OWN;
    m_services.box->Show(page, request);
}

bool SettingsSheetModel::OnOk(const std::vector<std::function<bool()>>& pageApplies)
{
    for (const auto& apply : pageApplies) {
        if (apply && !apply())
            return false;
    }
    if (m_services.host != nullptr)
        m_services.host->SaveSettings();
    return true;
}

void SettingsSheetModel::OnEscape(void* sheet)
{
    if (m_services.host != nullptr)
        m_services.host->FocusRemove(sheet);
}

void SettingsSheetModel::OnSetFocus(void* sheet)
{
    if (m_services.host != nullptr)
        m_services.host->FocusPush(sheet);
}

void SettingsSheetModel::OnDestroy(void* sheet)
{
    if (m_services.host != nullptr)
        m_services.host->FocusRemove(sheet);
}

}  // namespace VRK::Settings
