#pragma once
// The options every watch obeys, one set for the plug-in: shown in the " Global" group of
// each watch's property page and kept under the settings key "GlobalPropery".

#include <string>

namespace VRK::Quotix {

// Where the underlying price of the implied volatility comes from.
enum class IvSourceKind : int { Synthetic = 0, Future = 1, Spot = 2 };

// Plain data on the UI thread.
struct GlobalWatchOptions {
    // The settings keys.
    static constexpr const char* kMultipleAllowKey = "MultipleAllow";
    static constexpr const char* kInsertBeforeKey = "GlobalInsertBefore";
    static constexpr const char* kSecurityIdEditableKey = "SecurityID Editable";
    static constexpr const char* kZeroLtpKey = "Zero LTP";
    static constexpr const char* kSpreadKey = "Spread";
    static constexpr const char* kIvSettingKey = "IVSetting";
    // The host properties read for these options, with their defaults.
    static constexpr const char16_t* kIvDisplayProperty = u"IV Display";
    static constexpr const char* kIvDisplayDefault = "Synthetic";
    static constexpr const char16_t* kExpiryDifferenceProperty = u"Expiry Difference";
    static constexpr const char* kExpiryDifferenceDefault = "Include";

    bool MultipleAllow = false;
    bool InsertBefore = true;
    std::string InsertPosition = "Before";
    bool SecurityIdEditable = false;
    bool IncludeExpiryDay = false;
    std::string ExpiryDifference;
    bool ZeroLtp = false;
    bool Spread = false;
    bool SiblingPresent = false;
    std::string IvSetting = "Synthetic";
    IvSourceKind IvSource = IvSourceKind::Synthetic;

    // The page's text; InsertBefore holds exactly when it is "Before".
    void SetInsertPosition(const std::string& text)
    {
        InsertPosition = text;
        InsertBefore = text == "Before";
    }
    // The stored switch: off shows "After".
    void SetInsertBefore(bool before) { SetInsertPosition(before ? "Before" : "After"); }
    // "Synthetic" 0, "Future" 1, any other text 2.
    void SetIvSetting(const std::string& text)
    {
        IvSetting = text;
        IvSource = text == "Synthetic" ? IvSourceKind::Synthetic
                   : text == "Future"  ? IvSourceKind::Future
                                       : IvSourceKind::Spot;
    }
    void SetExpiryDifference(const std::string& text)
    {
        ExpiryDifference = text;
        IncludeExpiryDay = text == "Include";
    }
};

}  // namespace VRK::Quotix
