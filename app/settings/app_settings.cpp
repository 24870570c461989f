#include "app/settings/app_settings.h"

#include "base/text_util.h"

namespace VRK::KORV {

LOGFONTW DefaultApplicationFont()
{
    LOGFONTW font;
    font.lfHeight = -13;
    font.lfWeight = 400;
    font.lfOutPrecision = 3;
    font.lfClipPrecision = 2;
    font.lfQuality = 1;
    font.lfPitchAndFamily = 0x22;
    const std::u16string_view face = u"Tahoma";
    face.copy(font.lfFaceName, face.size());
    return font;
}

void AppSettings::ResetDefaults()
{
    m_bLockWorkSpace = false;
    m_nLockWorkSpaceMinutes = 30;
    m_bShowTime = true;
    m_bLocalTime = true;
    m_bPasswordRetain = false;
    m_bEnableOrderPlace = false;
    m_nPort = 14005;
    m_bEnableRTD = false;
    m_nRTDPort = 14004;
    m_strM2MCalculation.Set("LTP");
    m_bLocalTrade = false;
    m_bExpiryClose = false;
    m_bLocalTradeStored = false;
    m_strExpiryDifference.Set("Exclude");
    m_strIVDisplay.Set("Synthetic");
    m_strQtyLot.Set("Qty");
    m_Font.Set(DefaultApplicationFont());
    m_crBuyColor = 0xFF0000;
    m_crSellColor = 0x0000FF;
    m_crFontBuyColor = 0xFFFFFF;
    m_crFontSellColor = 0xFFFFFF;
    m_bAutoSave = true;
    m_bSaveWorkSpaceMsg = false;
    m_bWholeRowSelect = true;
    m_bShowGridLine = false;
    m_nColumnFreeze = 0;
    m_strShortCutFileName.Set("Default");
    m_nTermsConditionCount = 0;
    m_bLocalDataFeedServerHost = false;
    m_strDataFeedServerHost.Set({});
    m_strDataFeedLocalHost.Set({});
    if (m_nAppLook == 0)
        m_nAppLook = 4;
}

// ---- lookups by caption -----------------------------------------------------------

bool GetDefualtPropertyBool(const AppSettings& settings, std::u16string_view caption, bool defaultValue)
{
    if (caption == u"Whole Row Select")
        return settings.m_bWholeRowSelect;
    if (caption == u"Show Grid Line")
        return settings.m_bShowGridLine;
    if (caption == u"Header Hide")
        return settings.m_bHeaderHide;
    if (caption == u"Merge Expiry")
        return settings.m_bMergeExpiry;
    if (caption == u"LocalTrade")
        return settings.m_bLocalTrade;
    if (caption == u"Qty/Lot ToolTip")
        return settings.m_bQtyLotToolTip;
    if (caption == u"ShowFilter")
        return settings.m_bShowFilter;
    return defaultValue;
}

std::int32_t GetDefualtPropertyInt(const AppSettings& settings, std::u16string_view caption, std::int32_t defaultValue)
{
    return caption == u"Column Freeze" ? settings.m_nColumnFreeze.load() : defaultValue;
}

COLORREF GetDefualtPropertyColor(const AppSettings& settings, std::u16string_view caption, COLORREF defaultValue)
{
    if (caption == u"Buy Color")
        return settings.m_crBuyColor;
    if (caption == u"Sell Color")
        return settings.m_crSellColor;
    if (caption == u"Font Buy Color")
        return settings.m_crFontBuyColor;
    if (caption == u"Font Sell Color")
        return settings.m_crFontSellColor;
    return defaultValue;
}

LOGFONTW GetDefualtPropertyFont(const AppSettings& settings, std::u16string_view caption, const LOGFONTW& defaultValue)
{
    return caption == u"Font" ? settings.m_Font.Get() : defaultValue;
}

double GetDefualtPropertyDouble(const AppSettings& settings, std::u16string_view caption, double defaultValue)
{
    if (caption == u"Interest Rate")
        return settings.m_dInterestRate;
    if (caption == u"USD/INR")
        return settings.m_dUsdInr;
    return defaultValue;
}

std::u16string GetDefualtPropertyCString(const AppSettings& settings, std::u16string_view caption,
                                         const std::u16string& defaultValue)
{
    const CLockedText* text = nullptr;
    if (caption == u"M2M Calculation")
        text = &settings.m_strM2MCalculation;
    else if (caption == u"Expiry Difference")
        text = &settings.m_strExpiryDifference;
    else if (caption == u"NetQty Show")
        text = &settings.m_strNetQtyShow;
    else if (caption == u"IV Display")
        text = &settings.m_strIVDisplay;
    else if (caption == u"Qty / Lot")
        text = &settings.m_strQtyLot;
    return text != nullptr ? Util::Utf8ToUtf16(text->Get()) : defaultValue;
}

bool GetDefualtPropertyBOOL(const AppSettings&, std::u16string_view, bool defaultValue) { return defaultValue; }

}  // namespace VRK::KORV
