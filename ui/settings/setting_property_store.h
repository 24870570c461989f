#pragma once
// The terminal's user-editable settings as typed entries by section and group: first
// values from the host's property exports, saved values from the "LOCAL_MACHINE" tree, the
// property list filled from them, and one edited item written back.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ui/settings/prop_list.h"
#include "ui/settings/property_value.h"

namespace VRK::UI {

class CHostApiTable;

// Key, caption, section and base path keep at most this many characters.
inline constexpr std::size_t kSettingFieldChars = 64;

struct SettingEntry {
    std::u16string key;
    std::u16string caption;
    CPropertyValue defaultValue;
    CPropertyValue currentValue;
    std::u16string description;
};

// Thread: UI (one store in the process, built by the globals); no lock.
class CSettingPropertyStore {
public:
    // `exports` supplies the first values (null: the program's table).
    explicit CSettingPropertyStore(const CHostApiTable* exports = nullptr);

    void SetBasePath(const std::u16string& path);
    const std::u16string& GetBasePath() const { return m_basePath; }

    void AddBool(const std::u16string& section, const std::u16string& key, const std::u16string& caption,
                 const std::u16string& description, const CPropertyValue& defaultValue);
    void AddInt(const std::u16string& section, const std::u16string& key, const std::u16string& caption,
                const std::u16string& description, const CPropertyValue& defaultValue);
    void AddColor(const std::u16string& section, const std::u16string& key, const std::u16string& caption,
                  const std::u16string& description, const CPropertyValue& defaultValue);
    void AddFont(const std::u16string& section, const std::u16string& key, const std::u16string& caption,
                 const std::u16string& description, const CPropertyValue& defaultValue);
    void AddString(const std::u16string& section, const std::u16string& key, const std::u16string& caption,
                   const std::u16string& description, const CPropertyValue& defaultValue);
    void AddDouble(const std::u16string& section, const std::u16string& key, const std::u16string& caption,
                   const std::u16string& description, const CPropertyValue& defaultValue);

    bool FindValue(const std::u16string& section, const std::u16string& key, const std::u16string& caption,
                   CPropertyValue& value) const;
    bool GetBool(const std::u16string& section, const std::u16string& key, const std::u16string& caption,
                 bool& result) const;
    bool GetInt(const std::u16string& section, const std::u16string& key, const std::u16string& caption,
                std::int32_t& result) const;
    bool GetColor(const std::u16string& section, const std::u16string& key, const std::u16string& caption,
                  std::uint32_t& result) const;
    bool GetString(const std::u16string& section, const std::u16string& key, const std::u16string& caption,
                   std::u16string& result) const;
    bool GetDouble(const std::u16string& section, const std::u16string& key, const std::u16string& caption,
                   double& result) const;
    // The entry itself, for the one caller that changes a current value in place.
    SettingEntry* FindEntry(const std::u16string& section, const std::u16string& key, const std::u16string& caption);

    void LoadFromRegistry();
    bool SaveChangedProperty(const std::u16string& section, std::u16string& key, std::u16string& caption,
                             CPropertyValue& value, const CVRKPProp* property);
    void FillPropertyList(const std::u16string& section, CVRKPPropList& list) const;

    // The stored value name: key, "-" and caption, or the caption alone.
    static std::u16string ValueName(const std::u16string& key, const std::u16string& caption);

private:
    void Add(const std::u16string& section, const std::u16string& key, const std::u16string& caption,
             const std::u16string& description, const CPropertyValue& defaultValue, CPropertyValue current);
    const SettingEntry* Find(const std::u16string& section, const std::u16string& key,
                             const std::u16string& caption) const;

    const CHostApiTable* m_exports;
    std::u16string m_basePath;
    std::map<std::u16string, std::vector<SettingEntry>> m_sections;
};

// The caption's text from the host's string export when it is bound, else the default.
std::u16string GetDefaultPropertyText(const CHostApiTable& exports, const std::u16string& caption,
                                      const std::u16string& defaultText);

}  // namespace VRK::UI
