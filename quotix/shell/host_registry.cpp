#include "quotix/shell/host_registry.h"

#include <cstring>

#include "ui/host_api_table.h"

namespace VRK::Quotix {

namespace {

// The registry class is installed as a plain function pointer (CVRKPRegistrySP's runtime
// class), which carries no context: the table it reads through has to be found here.
const UI::CHostApiTable* g_registryHost = nullptr;

std::unique_ptr<UI::CVRKPRegistry> MakeHostRegistry(bool admin, bool readOnly)
{
    return std::make_unique<CHostRegistry>(*g_registryHost, admin, readOnly);
}

void AppendBytes(void* context, const void* record, std::uint32_t size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(record), size);
}

void AppendName(void* context, const void* record, std::uint32_t size)
{
    static_cast<std::vector<std::string>*>(context)->emplace_back(static_cast<const char*>(record), size);
}

}  // namespace

CHostRegistry::CHostRegistry(const UI::CHostApiTable& host, bool admin, bool readOnly)
    : UI::CVRKPRegistry(admin, readOnly), m_host(host)
{}

std::uint32_t CHostRegistry::Flags() const
{
    return (m_admin ? KORVU_SETTINGS_ADMIN : 0u) | (m_readOnly ? KORVU_SETTINGS_READ_ONLY : 0u);
}

bool CHostRegistry::CreateKey(std::string_view path)
{
    const auto open = m_host.Functions().KorvuSettingsOpenKey;
    if (m_readOnly || open == nullptr)
        return false;
    const std::string text(path);
    if (open(text.c_str(), Flags() | KORVU_SETTINGS_CREATE) != 1)
        return false;
    m_path = text;
    m_open = true;
    return true;
}

bool CHostRegistry::Open(std::string_view path)
{
    const auto open = m_host.Functions().KorvuSettingsOpenKey;
    m_path.assign(path);
    m_open = open != nullptr && open(m_path.c_str(), Flags()) == 1;
    return m_open;
}

bool CHostRegistry::DeleteValue(std::string_view name)
{
    const auto remove = m_host.Functions().KorvuSettingsDelete;
    if (!m_open || remove == nullptr)
        return false;
    return remove(m_path.c_str(), Flags(), std::string(name).c_str()) == 1;
}

bool CHostRegistry::DeleteKey(std::string_view path, bool)
{
    const auto remove = m_host.Functions().KorvuSettingsDelete;
    if (m_readOnly || path.empty() || remove == nullptr)
        return false;
    return remove(std::string(path).c_str(), Flags(), nullptr) == 1;
}

bool CHostRegistry::ReadBytes(std::string_view name, std::int32_t type, std::string& bytes) const
{
    const auto read = m_host.Functions().KorvuSettingsRead;
    if (!m_open || read == nullptr)
        return false;
    KorvuRecordSink sink{&bytes, &AppendBytes};
    return read(m_path.c_str(), Flags(), std::string(name).c_str(), type, &sink) == 1;
}

bool CHostRegistry::WriteBytes(std::string_view name, std::int32_t type, const void* value, std::size_t size) const
{
    const auto write = m_host.Functions().KorvuSettingsWrite;
    if (!m_open || m_readOnly || write == nullptr)
        return false;
    return write(m_path.c_str(), Flags(), std::string(name).c_str(), type, value, static_cast<std::uint32_t>(size)) ==
           1;
}

bool CHostRegistry::Write(std::string_view name, const UI::SettingsRect& rect)
{
    const std::int32_t values[4] = {rect.left, rect.top, rect.right, rect.bottom};
    return WriteBytes(name, KORVU_SETTINGS_RECT, values, sizeof values);
}

bool CHostRegistry::Write(std::string_view name, std::string_view value)
{
    return WriteBytes(name, KORVU_SETTINGS_TEXT, value.data(), value.size());
}

bool CHostRegistry::Write(std::string_view name, std::uint32_t value)
{
    return WriteBytes(name, KORVU_SETTINGS_UINT32, &value, sizeof value);
}

bool CHostRegistry::Write(std::string_view name, std::int32_t value)
{
    return WriteBytes(name, KORVU_SETTINGS_INT32, &value, sizeof value);
}

bool CHostRegistry::Read(std::string_view name, UI::SettingsRect& rect)
{
    std::string bytes;
    std::int32_t values[4] = {};
    if (!ReadBytes(name, KORVU_SETTINGS_RECT, bytes) || bytes.size() != sizeof values)
        return false;
    std::memcpy(values, bytes.data(), sizeof values);
    rect = UI::SettingsRect{values[0], values[1], values[2], values[3]};
    return true;
}

bool CHostRegistry::Read(std::string_view name, std::string& value)
{
    std::string bytes;
    if (!ReadBytes(name, KORVU_SETTINGS_TEXT, bytes))
        return false;
    value = std::move(bytes);
    return true;
}

bool CHostRegistry::Read(std::string_view name, std::uint32_t& value)
{
    std::string bytes;
    if (!ReadBytes(name, KORVU_SETTINGS_UINT32, bytes) || bytes.size() != sizeof value)
        return false;
    std::memcpy(&value, bytes.data(), sizeof value);
    return true;
}

bool CHostRegistry::Read(std::string_view name, std::int32_t& value)
{
    std::string bytes;
    if (!ReadBytes(name, KORVU_SETTINGS_INT32, bytes) || bytes.size() != sizeof value)
        return false;
    std::memcpy(&value, bytes.data(), sizeof value);
    return true;
}

bool CHostRegistry::ReadSubKeys(std::vector<std::string>& names)
{
    const auto list = m_host.Functions().KorvuSettingsListSubKeys;
    if (!m_open || list == nullptr)
        return false;
    KorvuRecordSink sink{&names, &AppendName};
    return list(m_path.c_str(), Flags(), &sink) == 1 && !names.empty();
}

void InstallHostRegistry(const UI::CHostApiTable& host)
{
    g_registryHost = &host;
    UI::CVRKPRegistrySP::SetRuntimeClass(&MakeHostRegistry);
}

}  // namespace VRK::Quotix
