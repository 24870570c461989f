// Host functions that let a plug-in reach the program's settings trees key by key (no
// class crosses the boundary), and copy a master record under its guard.
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/exports/export_support.h"
#include "base/master/master_record.h"
#include "ui/xml/xml_settings.h"

namespace {

using VRK::UI::CVRKPXMLSettings;

// The registry object of one call, opened at the path; null (and logged by the store, when
// the thread was wrong) when the key is not there or may not be made.
bool OpenAt(CVRKPXMLSettings& registry, const char* path, std::uint32_t flags)
{
    // Tested before the flags, so a null path reaches neither CreateKey nor Open.
    if (path == nullptr)
        return false;
    // Creation has to come before Open, which would otherwise not find a new key. Without the
    // flag, a missing key is a plain failure.
    if ((flags & KORVU_SETTINGS_CREATE) != 0 && !registry.CreateKey(path))
        return false;
    return registry.Open(path);
}

// Both test their flag with a mask, so a caller can combine flags in one value.
bool Admin(std::uint32_t flags) { return (flags & KORVU_SETTINGS_ADMIN) != 0; }
bool ReadOnly(std::uint32_t flags) { return (flags & KORVU_SETTINGS_READ_ONLY) != 0; }

void Deliver(KorvuRecordSink* out, const void* bytes, std::size_t size)
{
    // Without a sink the value is dropped silently. KorvuSettingsRead still returns 1 then, so a
    // caller can use it to ask whether a value can be read as a given type.
    if (out != nullptr && out->append != nullptr)
        out->append(out->context, bytes, static_cast<std::uint32_t>(size));
}

}  // namespace

KORVU_HOST_EXPORT std::int32_t KorvuSettingsOpenKey(const char* path, std::uint32_t flags)
{
    KORVU_EXPORT_CALLER();
    return VRK::KORV::Exports::Guarded("KorvuSettingsOpenKey", std::int32_t{0}, [&] {
        // The registry object lives for this call only, so no open key is handed out: 1 says that
        // the path could be opened, and later calls name the path again. With the create flag this
        // call also makes the key.
        CVRKPXMLSettings registry(Admin(flags), ReadOnly(flags));
        return OpenAt(registry, path, flags) ? 1 : 0;
    });
}

KORVU_HOST_EXPORT std::int32_t KorvuSettingsRead(const char* path, std::uint32_t flags, const char* name,
                                                 std::int32_t type, KorvuRecordSink* out)
{
    KORVU_EXPORT_CALLER();
    return VRK::KORV::Exports::Guarded("KorvuSettingsRead", std::int32_t{0}, [&]() -> std::int32_t {
        // Read-only is forced on whatever the flags say, and the create flag is masked out in the
        // next step, so reading does not make a key.
        CVRKPXMLSettings registry(Admin(flags), true);
        if (name == nullptr || !OpenAt(registry, path, flags & ~KORVU_SETTINGS_CREATE))
            return 0;
        switch (type) {
        case KORVU_SETTINGS_TEXT: {
            std::string value;
            if (!registry.Read(name, value))
                return 0;
            // Text goes out without a terminator; its length is the size given to the sink. An
            // empty value is delivered with size 0 and still returns 1.
            Deliver(out, value.data(), value.size());
            return 1;
        }
        case KORVU_SETTINGS_INT32: {
            std::int32_t value = 0;
            if (!registry.Read(name, value))
                return 0;
            Deliver(out, &value, sizeof value);
            return 1;
        }
        case KORVU_SETTINGS_UINT32: {
            std::uint32_t value = 0;
            if (!registry.Read(name, value))
                return 0;
            Deliver(out, &value, sizeof value);
            return 1;
        }
        case KORVU_SETTINGS_RECT: {
            VRK::UI::SettingsRect rect;
            if (!registry.Read(name, rect))
                return 0;
            // The four numbers are laid out by hand as left, top, right, bottom (16 bytes), so
            // plug-ins do not depend on the layout of SettingsRect. KorvuSettingsWrite takes them
            // in the same order.
            const std::int32_t values[4] = {rect.left, rect.top, rect.right, rect.bottom};
            Deliver(out, values, sizeof values);
            return 1;
        }
        default:
            return 0;
        }
    });
}

KORVU_HOST_EXPORT std::int32_t KorvuSettingsWrite(const char* path, std::uint32_t flags, const char* name,
                                                  std::int32_t type, const void* value, std::uint32_t size)
{
    KORVU_EXPORT_CALLER();
    return VRK::KORV::Exports::Guarded("KorvuSettingsWrite", std::int32_t{0}, [&]() -> std::int32_t {
        CVRKPXMLSettings registry(Admin(flags), ReadOnly(flags));
        // A null value passes only with size 0, which allows an empty text to be written. The name
        // and value tests stand before OpenAt, so a call that fails them does not create the key.
        if (name == nullptr || (value == nullptr && size != 0) || !OpenAt(registry, path, flags))
            return 0;
        switch (type) {
        case KORVU_SETTINGS_TEXT:
            // The length comes from size, so the text needs no terminator and one inside it does
            // not end it.
            return registry.Write(name, std::string_view(static_cast<const char*>(value), size)) ? 1 : 0;
        case KORVU_SETTINGS_INT32: {
            std::int32_t number = 0;
            // The size must match exactly. This also turns away the null value with size 0 before
            // memcpy could read from it.
            if (size != sizeof number)
                return 0;
            // Copied instead of read through a cast, because the caller's buffer need not be
            // aligned for an integer.
            std::memcpy(&number, value, sizeof number);
            return registry.Write(name, number) ? 1 : 0;
        }
        case KORVU_SETTINGS_UINT32: {
            std::uint32_t number = 0;
            if (size != sizeof number)
                return 0;
            std::memcpy(&number, value, sizeof number);
            return registry.Write(name, number) ? 1 : 0;
        }
        case KORVU_SETTINGS_RECT: {
            std::int32_t values[4] = {};
            if (size != sizeof values)
                return 0;
            std::memcpy(values, value, sizeof values);
            return registry.Write(name, VRK::UI::SettingsRect{values[0], values[1], values[2], values[3]}) ? 1 : 0;
        }
        default:
            return 0;
        }
    });
}

KORVU_HOST_EXPORT std::int32_t KorvuSettingsListSubKeys(const char* path, std::uint32_t flags, KorvuRecordSink* names)
{
    KORVU_EXPORT_CALLER();
    return VRK::KORV::Exports::Guarded("KorvuSettingsListSubKeys", std::int32_t{0}, [&]() -> std::int32_t {
        CVRKPXMLSettings registry(Admin(flags), true);
        if (!OpenAt(registry, path, flags & ~KORVU_SETTINGS_CREATE))
            return 0;
        // The names are collected in full before the first one is delivered, so a failed read
        // sends the caller nothing.
        std::vector<std::string> found;
        if (!registry.ReadSubKeys(found))
            return 0;
        // One call per child, with the name's length as the size and no terminator.
        for (const std::string& child : found)
            Deliver(names, child.data(), child.size());
        return 1;
    });
}

KORVU_HOST_EXPORT std::int32_t KorvuSettingsDelete(const char* path, std::uint32_t flags, const char* name)
{
    KORVU_EXPORT_CALLER();
    return VRK::KORV::Exports::Guarded("KorvuSettingsDelete", std::int32_t{0}, [&]() -> std::int32_t {
        CVRKPXMLSettings registry(Admin(flags), ReadOnly(flags));
        if (path == nullptr)
            return 0;
        // No name means the key itself is to be deleted, not one value in it. DeleteKey gets the
        // path directly, so the key is not opened first.
        if (name == nullptr)
            return registry.DeleteKey(path, true) ? 1 : 0;
        // Open is called directly and not through OpenAt, so a create flag has no effect and
        // deleting a value does not make the key it looks in.
        if (ReadOnly(flags) || !registry.Open(path))
            return 0;
        return registry.DeleteValue(name) ? 1 : 0;
    });
}

KORVU_HOST_EXPORT std::int32_t KorvuCopyMasterRecord(const KorvuMasterRecord* record, void* out, std::uint32_t size)
{
    KORVU_EXPORT_CALLER();
    // The size must be exactly that of the host's record, so a plug-in built with another record
    // size gets 0 and its buffer is left alone.
    if (record == nullptr || out == nullptr || size != sizeof(VRK::KORV::MasterRecord))
        return 0;
    return VRK::KORV::Exports::Guarded("KorvuCopyMasterRecord", std::int32_t{0}, [&] {
        // The guard's read fills a local copy, and only that copy is written to the caller, so
        // writing to the plug-in's memory is not part of the guarded read.
        const VRK::KORV::MasterRecord copy =
            VRK::KORV::MasterRecordGuard::Read(reinterpret_cast<const VRK::KORV::MasterRecord*>(record));
        std::memcpy(out, &copy, sizeof copy);
        return 1;
    });
}

// Plug-ins size their buffers by this constant, and KorvuCopyMasterRecord refuses other sizes, so
// it has to follow each change to the record.
static_assert(KORVU_MASTER_RECORD_BYTES == sizeof(VRK::KORV::MasterRecord));
// Keeps each export equal to its declared function type, so a changed signature fails at build
// time.
static_assert(std::is_same_v<decltype(&KorvuSettingsOpenKey), KorvuSettingsOpenKeyFn>);
static_assert(std::is_same_v<decltype(&KorvuSettingsRead), KorvuSettingsReadFn>);
static_assert(std::is_same_v<decltype(&KorvuSettingsWrite), KorvuSettingsWriteFn>);
static_assert(std::is_same_v<decltype(&KorvuSettingsListSubKeys), KorvuSettingsListSubKeysFn>);
static_assert(std::is_same_v<decltype(&KorvuSettingsDelete), KorvuSettingsDeleteFn>);
static_assert(std::is_same_v<decltype(&KorvuCopyMasterRecord), KorvuCopyMasterRecordFn>);
