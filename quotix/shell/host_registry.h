#pragma once
// The registry objects of the plug-in: each call goes to the host's settings trees through
// the interface header's settings functions (no class crosses the boundary). The values
// those functions carry are texts, int32, uint32 and rectangles; the other forms are refused.

#include "quotix/shell/shell_floor.h"

#include <memory>
#include <string>

#include "ui/xml/xml_settings.h"

namespace VRK::UI {
class CHostApiTable;
}

namespace VRK::Quotix {

// Thread: the host's UI thread (the host refuses and logs a call from any other).
class CHostRegistry final : public UI::CVRKPRegistry {
public:
    CHostRegistry(const UI::CHostApiTable& host, bool admin, bool readOnly);

    bool CreateKey(std::string_view path) override;
    bool Open(std::string_view path) override;
    bool DeleteValue(std::string_view name) override;
    bool DeleteKey(std::string_view path, bool recurse = false) override;

    using UI::CVRKPRegistry::Read;
    using UI::CVRKPRegistry::Write;
    bool Write(std::string_view name, const UI::ISettingsSerializable* object) override { return false; }
    bool Write(std::string_view name, const UI::ISettingsSerializable& object) override { return false; }
    bool Write(std::string_view name, const std::uint8_t* bytes, std::size_t count) override { return false; }
    bool Write(std::string_view name, const UI::SettingsPoint& point) override { return false; }
    bool Write(std::string_view name, const UI::SettingsRect& rect) override;
    bool Write(std::string_view name, const std::vector<std::uint16_t>& words) override { return false; }
    bool Write(std::string_view name, std::string_view value) override;
    bool Write(std::string_view name, std::uint32_t value) override;
    bool Write(std::string_view name, std::int32_t value) override;

    bool Read(std::string_view name, std::unique_ptr<UI::ISettingsSerializable>& object) override { return false; }
    bool Read(std::string_view name, UI::ISettingsSerializable& object) override { return false; }
    bool Read(std::string_view name, std::vector<std::uint8_t>& bytes) override { return false; }
    bool Read(std::string_view name, UI::SettingsRect& rect) override;
    bool Read(std::string_view name, UI::SettingsPoint& point) override { return false; }
    bool Read(std::string_view name, std::vector<std::uint16_t>& words) override { return false; }
    bool Read(std::string_view name, std::string& value) override;
    bool Read(std::string_view name, std::uint32_t& value) override;
    bool Read(std::string_view name, std::int32_t& value) override;
    bool ReadSubKeys(std::vector<std::string>& names) override;

    // The host's trees stay the host's.
    UI::CVRKPXMLNode* GetRootNode() override { return nullptr; }

private:
    std::uint32_t Flags() const;
    bool ReadBytes(std::string_view name, std::int32_t type, std::string& bytes) const;
    bool WriteBytes(std::string_view name, std::int32_t type, const void* value, std::size_t size) const;

    const UI::CHostApiTable& m_host;
    bool m_open = false;
};

// Makes CVRKPRegistrySP create host registry objects over this table. At the library's load.
void InstallHostRegistry(const UI::CHostApiTable& host);

}  // namespace VRK::Quotix
