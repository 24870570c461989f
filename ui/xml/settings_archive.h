#pragma once
// The byte form in which the settings stores keep objects and fixed records: a small
// little-endian archive, the interface an object implements to go through it, and the
// factory that makes an object back from its class name.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace VRK::UI {

// Writes or reads one byte block. A read past the end marks the archive failed and gives
// zeros, so an object's Serialize needs no checks of its own.
// Thread: one user at a time; no lock.
class CSettingsArchive {
public:
    // Storing: an empty block that grows.
    CSettingsArchive() = default;
    // Loading: reads the given bytes.
    explicit CSettingsArchive(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)), m_storing(false) {}

    bool IsStoring() const { return m_storing; }
    bool Failed() const { return m_failed; }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
    std::size_t Remaining() const { return m_bytes.size() - m_read; }

    void WriteUInt8(std::uint8_t value);
    void WriteUInt16(std::uint16_t value);
    void WriteUInt32(std::uint32_t value);
    void WriteInt32(std::int32_t value) { WriteUInt32(static_cast<std::uint32_t>(value)); }
    void WriteDouble(double value);
    // A 32-bit length, then the bytes.
    void WriteString(std::string_view text);
    void WriteRaw(const void* data, std::size_t size);

    std::uint8_t ReadUInt8();
    std::uint16_t ReadUInt16();
    std::uint32_t ReadUInt32();
    std::int32_t ReadInt32() { return static_cast<std::int32_t>(ReadUInt32()); }
    double ReadDouble();
    std::string ReadString();
    bool ReadRaw(void* data, std::size_t size);

    // Both directions through one call, as an object's Serialize uses it.
    void Exchange(std::int32_t& value) { m_storing ? WriteInt32(value) : void(value = ReadInt32()); }
    void Exchange(std::uint32_t& value) { m_storing ? WriteUInt32(value) : void(value = ReadUInt32()); }
    void Exchange(double& value) { m_storing ? WriteDouble(value) : void(value = ReadDouble()); }
    void Exchange(std::string& value) { m_storing ? WriteString(value) : void(value = ReadString()); }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_read = 0;
    bool m_storing = true;
    bool m_failed = false;
};

// An object the stores can keep: it writes itself to, and reads itself from, an archive.
// Thread: the archive's; one user at a time.
class ISettingsSerializable {
public:
    virtual ~ISettingsSerializable() = default;
    // The name its factory is registered under (written when an object is stored by
    // pointer, so reading can make one).
    virtual const char* GetSettingsClassName() const = 0;
    virtual void Serialize(CSettingsArchive& archive) = 0;
};

using SerializableFactory = std::unique_ptr<ISettingsSerializable> (*)();

// Registers a class by name (UI thread, before the stores read such objects); a second
// registration of a name replaces the first.
void RegisterSerializableClass(const std::string& name, SerializableFactory factory);
// A new object of the registered class, or null.
std::unique_ptr<ISettingsSerializable> CreateSerializable(std::string_view name);

}  // namespace VRK::UI
