/*
 * Builds, changes, reads and compares a value that carries a tag and a payload. A setter first
 * asks Accepts whether the value is empty or already has the setter's tag, then writes tag and
 * payload together. That pairing is what lets a getter check the tag alone before calling
 * std::get, which would throw on a different alternative. The static makers start from an empty
 * value, so their setter call is accepted.
 */
#include "ui/settings/property_value.h"

#include <cstring>

namespace VRK::UI {

CPropertyValue CPropertyValue::Bool(bool value)
{
    CPropertyValue result;
    result.SetBool(value);
    return result;
}

CPropertyValue CPropertyValue::Short(std::int16_t value)
{
    CPropertyValue result;
    result.SetShort(value);
    return result;
}

CPropertyValue CPropertyValue::Int(std::int32_t value)
{
    CPropertyValue result;
    result.SetInt(value);
    return result;
}

CPropertyValue CPropertyValue::Int64(std::int64_t value)
{
    CPropertyValue result;
    result.SetInt64(value);
    return result;
}

CPropertyValue CPropertyValue::Color(std::uint32_t value)
{
    CPropertyValue result;
    result.SetColor(value);
    return result;
}

CPropertyValue CPropertyValue::Font(const LOGFONTW& value)
{
    CPropertyValue result;
    result.SetFont(&value);
    return result;
}

CPropertyValue CPropertyValue::String(const std::u16string& value)
{
    CPropertyValue result;
    result.SetString(value);
    return result;
}

CPropertyValue CPropertyValue::Double(double value)
{
    CPropertyValue result;
    result.SetDouble(&value);
    return result;
}

void CPropertyValue::SetBool(bool value)
{
    if (!Accepts(kPropBool))
        return;
    m_tag = kPropBool;
    m_payload = value;
}

void CPropertyValue::SetShort(std::int16_t value)
{
    if (!Accepts(kPropShort))
        return;
    // Assigning to the variant picks the alternative by the argument's exact type, so the
    // parameter type must stay the one GetShort asks std::get for; widening it to int would store
    // the int32 alternative under a short tag.
    m_tag = kPropShort;
    m_payload = value;
}

void CPropertyValue::SetInt(std::int32_t value)
{
    if (!Accepts(kPropInt))
        return;
    m_tag = kPropInt;
    m_payload = value;
}

void CPropertyValue::SetInt64(std::int64_t value)
{
    if (!Accepts(kPropInt64))
        return;
    m_tag = kPropInt64;
    m_payload = value;
}

void CPropertyValue::SetColor(std::uint32_t value)
{
    if (!Accepts(kPropColor))
        return;
    m_tag = kPropColor;
    m_payload = value;
}

void CPropertyValue::SetFont(const void* font92)
{
    // The null test comes first, so a null pointer leaves the value as it was, even when it is
    // still empty.
    if (font92 == nullptr || !Accepts(kPropFont))
        return;
    LOGFONTW font;
    // Exactly kLogFontBytes bytes are read from an untyped pointer, so the caller must have
    // checked that its buffer holds that many.
    std::memcpy(&font, font92, kLogFontBytes);
    m_tag = kPropFont;
    m_payload = font;
}

void CPropertyValue::SetString(const std::u16string& value)
{
    if (!Accepts(kPropString))
        return;
    m_tag = kPropString;
    m_payload = value;
}

void CPropertyValue::SetDouble(const double* value)
{
    if (value == nullptr || !Accepts(kPropDouble))
        return;
    m_tag = kPropDouble;
    m_payload = *value;
}

bool CPropertyValue::GetBool() const { return m_tag == kPropBool ? std::get<bool>(m_payload) : false; }

std::int16_t CPropertyValue::GetShort() const
{
    return m_tag == kPropShort ? std::get<std::int16_t>(m_payload) : std::int16_t{0};
}

std::int32_t CPropertyValue::GetInt() const { return m_tag == kPropInt ? std::get<std::int32_t>(m_payload) : 0; }

std::int64_t CPropertyValue::GetInt64() const { return m_tag == kPropInt64 ? std::get<std::int64_t>(m_payload) : 0; }

std::uint32_t CPropertyValue::GetColor() const { return m_tag == kPropColor ? std::get<std::uint32_t>(m_payload) : 0u; }

LOGFONTW CPropertyValue::GetFont() const { return m_tag == kPropFont ? std::get<LOGFONTW>(m_payload) : LOGFONTW{}; }

void CPropertyValue::GetString(std::u16string& value) const { value = GetString(); }

std::u16string CPropertyValue::GetString() const
{
    return m_tag == kPropString ? std::get<std::u16string>(m_payload) : std::u16string{};
}

double CPropertyValue::GetDouble() const { return m_tag == kPropDouble ? std::get<double>(m_payload) : 0.0; }

bool CPropertyValue::operator==(const CPropertyValue& other) const
{
    if (m_tag != other.m_tag)
        return false;
    // Fonts are compared as raw bytes, so characters left behind the terminator of the face name
    // count too: two fonts with the same visible name can compare unequal.
    if (m_tag == kPropFont) {
        const LOGFONTW mine = GetFont();
        const LOGFONTW theirs = other.GetFont();
        return std::memcmp(&mine, &theirs, kLogFontBytes) == 0;
    }
    // Both tags are equal here, so both variants hold the same alternative; two empty values
    // compare equal, and a NaN double differs even from itself.
    return m_payload == other.m_payload;
}

}  // namespace VRK::UI
