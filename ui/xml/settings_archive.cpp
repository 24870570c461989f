#include "ui/xml/settings_archive.h"

#include <cstring>
#include <map>

namespace VRK::UI {
namespace {

// The classes a stored archive may name, registered by each module at its start-up and
// found by name when any settings object reads an archive.
std::map<std::string, SerializableFactory, std::less<>>& Factories()
{
    static std::map<std::string, SerializableFactory, std::less<>> factories;
    return factories;
}

}  // namespace

void CSettingsArchive::WriteRaw(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + size);
}

void CSettingsArchive::WriteUInt8(std::uint8_t value) { m_bytes.push_back(value); }

void CSettingsArchive::WriteUInt16(std::uint16_t value)
{
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
    WriteRaw(bytes, 2);
}

void CSettingsArchive::WriteUInt32(std::uint32_t value)
{
    std::uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    WriteRaw(bytes, 4);
}

void CSettingsArchive::WriteDouble(double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    WriteUInt32(static_cast<std::uint32_t>(bits));
    WriteUInt32(static_cast<std::uint32_t>(bits >> 32));
}

void CSettingsArchive::WriteString(std::string_view text)
{
    WriteUInt32(static_cast<std::uint32_t>(text.size()));
    WriteRaw(text.data(), text.size());
}

bool CSettingsArchive::ReadRaw(void* data, std::size_t size)
{
    if (m_failed || Remaining() < size) {
        m_failed = true;
        std::memset(data, 0, size);
        return false;
    }
    std::memcpy(data, m_bytes.data() + m_read, size);
    m_read += size;
    return true;
}

std::uint8_t CSettingsArchive::ReadUInt8()
{
    std::uint8_t value = 0;
    ReadRaw(&value, 1);
    return value;
}

std::uint16_t CSettingsArchive::ReadUInt16()
{
    std::uint8_t bytes[2];
    ReadRaw(bytes, 2);
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t CSettingsArchive::ReadUInt32()
{
    std::uint8_t bytes[4];
    ReadRaw(bytes, 4);
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

double CSettingsArchive::ReadDouble()
{
    const std::uint64_t low = ReadUInt32();
    const std::uint64_t high = ReadUInt32();
    const std::uint64_t bits = low | (high << 32);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string CSettingsArchive::ReadString()
{
    const std::uint32_t length = ReadUInt32();
    if (m_failed || Remaining() < length) {
        m_failed = true;
        return {};
    }
    std::string text(reinterpret_cast<const char*>(m_bytes.data() + m_read), length);
    m_read += length;
    return text;
}

void RegisterSerializableClass(const std::string& name, SerializableFactory factory) { Factories()[name] = factory; }

std::unique_ptr<ISettingsSerializable> CreateSerializable(std::string_view name)
{
    const auto& factories = Factories();
    const auto it = factories.find(name);
    if (it == factories.end() || it->second == nullptr)
        return nullptr;
    return it->second();
}

}  // namespace VRK::UI
