#pragma once
// The tagged value every settings entry holds twice (default and current) and that the
// settings store hands back: a deep-copied payload whose type, once set, never changes.

#include <cstdint>
#include <string>
#include <variant>

#include "ui/settings/log_font.h"

namespace VRK::UI {

enum PropertyTag : std::uint32_t {
    kPropEmpty = 0,
    kPropBool = 1,
    kPropShort = 2,
    kPropInt = 3,
    kPropInt64 = 4,
    kPropColor = 5,
    kPropFont = 6,
    kPropString = 7,
    kPropDouble = 8,
};

// Thread: the owner's (a plain value); no lock.
class CPropertyValue {
public:
    CPropertyValue() = default;
    CPropertyValue(const CPropertyValue& other) = default;
    CPropertyValue& operator=(const CPropertyValue& other) = default;
    ~CPropertyValue() = default;

    void Assign(const CPropertyValue& other) { *this = other; }

    // Ready-made values of one type (tests and the settings table).
    static CPropertyValue Bool(bool value);
    static CPropertyValue Short(std::int16_t value);
    static CPropertyValue Int(std::int32_t value);
    static CPropertyValue Int64(std::int64_t value);
    static CPropertyValue Color(std::uint32_t value);
    static CPropertyValue Font(const LOGFONTW& value);
    static CPropertyValue String(const std::u16string& value);
    static CPropertyValue Double(double value);

    std::uint32_t GetTag() const { return m_tag; }

    // Each setter acts only on an empty value or one of its own tag; another tag keeps
    // the value as it is, so a loaded value of the wrong kind cannot change an entry's type.
    void SetBool(bool value);
    void SetShort(std::int16_t value);
    void SetInt(std::int32_t value);
    void SetInt64(std::int64_t value);
    void SetColor(std::uint32_t value);
    void SetFont(const void* font92);
    void SetString(const std::u16string& value);
    void SetDouble(const double* value);

    // The payload when the tag matches, else the zero value of the type.
    bool GetBool() const;
    std::int16_t GetShort() const;
    std::int32_t GetInt() const;
    std::int64_t GetInt64() const;
    std::uint32_t GetColor() const;
    LOGFONTW GetFont() const;
    void GetString(std::u16string& value) const;
    std::u16string GetString() const;
    double GetDouble() const;

    // Same tag and same payload (doubles numerically, fonts byte by byte).
    bool operator==(const CPropertyValue& other) const;

private:
    bool Accepts(std::uint32_t tag) const { return m_tag == kPropEmpty || m_tag == tag; }

    std::uint32_t m_tag = kPropEmpty;
    std::variant<std::monostate, bool, std::int16_t, std::int32_t, std::int64_t, std::uint32_t, LOGFONTW,
                 std::u16string, double>
        m_payload;
};

}  // namespace VRK::UI
