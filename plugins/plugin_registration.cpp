// The loader's registration: a library's registration messages, command ids, shortcuts and
// the start-up replies.
#include <cstring>
#include <exception>

#include "base/crash_handler.h"
#include "base/text_util.h"
#include "base/wire/tag_value.h"
#include "plugins/plugin_codes.h"
#include "plugins/plugin_keys.h"
#include "base/plugin_api/korvu_plugin_api.h"
#include "plugins/plugin_loader.h"

namespace VRK::Plugins {

namespace {

// A text field of at most `chars` characters, NUL-terminated in a buffer of chars + 1.
void ReadText(Base::CTagValueReader& reader, char* out, std::size_t chars)
{
    std::memset(out, 0, chars + 1);
    reader.GetString(out, static_cast<std::uint16_t>(chars));
}

// A UTF-16 text in a 128-byte field; the last character stays the terminator.
void ReadWideField(Base::CTagValueReader& reader, char16_t (&out)[64])
{
    std::memset(out, 0, sizeof out);
    std::uint16_t size = sizeof out;
    reader.GetBytes(out, size);
    // A field that fills all 128 bytes has no terminator of its own, so its 64th character is
    // given up here and 63 remain.
    out[63] = 0;
}

std::u16string WideText(const char16_t* text, std::size_t chars)
{
    // Stops at the first NUL or after `chars` characters, so a text without a terminator is not
    // read past its array.
    std::size_t n = 0;
    while (n < chars && text[n] != 0)
        ++n;
    return std::u16string(text, n);
}

std::string NarrowCaption(const char16_t (&caption)[64]) { return Util::Utf16ToUtf8(WideText(caption, 64)); }

// Packs a shortcut into one number, flags in the upper 16 bits and key in the lower 16, which is
// the layout MergeAccelerators builds for the frame's rows. The virtual-key flag is always set, so
// a frame row without that flag never compares equal to a plug-in's shortcut.
std::uint32_t KeyValue(const ShortcutBytes& s)
{
    const std::uint32_t flags =
        (s.Ctrl ? kAccelControl : 0u) | (s.Alt ? kAccelAlt : 0u) | (s.Shift ? kAccelShift : 0u) | kAccelVirtualKey;
    return (flags << 16) | s.Key;
}

}  // namespace

// Walks a buffer of messages laid end to end and hands them one by one to OnRegistrationMessage.
// The one `identity` lives for the whole buffer: a menu message takes its plug-in name from it, so
// the identity message has to come earlier in the same buffer, or the commands are added under an
// empty name.
void CPluginLoader::ProcessDllInfo(const std::uint8_t* bytes, std::size_t length, ModuleId module)
{
    PluginIdentity identity;
    std::size_t offset = 0;
    // A null buffer is skipped, and a remainder no longer than a header ends the walk. The
    // subtraction is unsigned, so `offset` must not pass `length`.
    while (bytes != nullptr && length - offset > Base::kTagValueHeaderLength) {
        Base::CTagValueReader reader(bytes + offset, length - offset);
        std::uint16_t needed = 0, consumed = 0;
        // A frame that consumed nothing would leave `offset` where it is and the loop would never
        // end.
        if (!reader.Frame(needed, consumed) || consumed == 0)
            break;
        try {
            OnRegistrationMessage(reader, identity, module);
        } catch (const std::exception& error) {
            // A failing message costs only itself: the offset is advanced after the catch, so the
            // messages behind it are still read. What the failed one had already registered stays;
            // menu entries are handed over at the end of their message, so those are lost
            // together.
            Log(std::string("Plugin registration message failed: ") + error.what());
            Base::VRKStackWalker walker;
            walker.WriteCrashReport();
        }
        offset += consumed;
    }
}

void CPluginLoader::OnRegistrationMessage(Base::CTagValueReader& reader, PluginIdentity& identity, ModuleId module)
{
    const std::uint16_t code = reader.GetCode();
    // Turns a callback id into a usable pair of id and owning module. The id is set to 0 first, so
    // an unreadable or unknown one ends as 0, which the code tables below take as "no callback";
    // `owner` then keeps its former value.
    auto resolve = [this](Base::CTagValueReader& r, HandleId& callback, ModuleId& owner) {
        std::uint64_t id = 0;
        HandleEntry entry;
        callback = 0;
        if (r.Get(id) && m_handles.Resolve(id, HandleKind::Callback, entry)) {
            callback = id;
            owner = entry.Module;
        }
    };

    if (code == kCodeIdentity) {
        while (reader.NextTag()) {
            switch (reader.GetTag()) {
            case Tag::PluginIdentityOne:
                reader.Get(Tag::PluginIdentityOne, identity.IdentityOne);
                break;
            case Tag::PluginIdentityTwo:
                reader.Get(Tag::PluginIdentityTwo, identity.IdentityTwo);
                break;
            case Tag::PluginName:
                ReadText(reader, identity.Name, kPluginNameChars);
                break;
            case Tag::PluginCopyright:
                ReadText(reader, identity.CopyrightText, kPluginCopyrightChars);
                break;
            case Tag::PluginDescription:
                ReadText(reader, identity.Description, kPluginDescriptionChars);
                break;
            default:
                break;
            }
        }
        // Stored after the whole message is read, so the order of the tags does not matter. Fields
        // the message leaves out keep what an earlier identity message in the buffer gave them.
        m_registry.SetIdentity(module, identity);
        NameLibrary(module, identity.Name);
        if (std::strcmp(identity.Name, "Chat") == 0)
            m_services.EnableChat();
        return;
    }

    if (code == kCodeMenuCommands) {
        const std::u16string name = Util::Utf8ToUtf16(identity.Name);
        std::vector<PluginMenuEntry> entries;
        PluginMenuEntry entry;
        while (reader.NextTag()) {
            switch (reader.GetTag()) {
            case Tag::MenuCaption:
                ReadWideField(reader, entry.Caption);
                break;
            case Tag::PluginMenuName:
                ReadWideField(reader, entry.MenuName);
                break;
            case Tag::PluginCallback: {
                // Needed only to call `resolve`; the entries are added under `module`, whichever
                // module owns the callback.
                ModuleId owner = module;
                resolve(reader, entry.Callback, owner);
                break;
            }
            case Tag::PluginCommandId:
                break;  // the host assigns the id
            case Tag::PluginMenuHidden:
                reader.Get(Tag::PluginMenuHidden, entry.Hidden);
                break;
            case Tag::CtrlFlag:
                reader.Get(Tag::CtrlFlag, entry.Shortcut.Ctrl);
                break;
            case Tag::AltFlag:
                reader.Get(Tag::AltFlag, entry.Shortcut.Alt);
                break;
            case Tag::ShiftFlag:
                reader.Get(Tag::ShiftFlag, entry.Shortcut.Shift);
                break;
            case Tag::PluginShortcutKey:
                reader.Get(Tag::PluginShortcutKey, entry.Shortcut.Key);
                break;
            case Tag::GroupEnd:
                // The group's end is what completes an entry, so fields after the last one are
                // dropped. The fresh entry keeps a caption, shortcut or hidden mark from carrying
                // over to the next command.
                entries.push_back(entry);
                entry = PluginMenuEntry();
                break;
            default:
                break;
            }
        }
        m_registry.AddMenuCommands(module, name, std::move(entries));
        return;
    }

    if (code == kCodeServerCallbacks || code == kCodePluginCallbacks || code == kCodeStartupRequests ||
        code == kCodeBroadcastCallbacks) {
        // The callback stays in force across tags and groups until the next callback tag, so one
        // callback can serve several codes. It must come before the codes it is for.
        HandleId callback = 0;
        ModuleId owner = module;
        std::uint16_t request = 0, response = 0;
        using CodeTable = CPluginRegistry::CodeTable;
        // The last case has no test of its own: a fifth code added to the condition above would
        // land in the Broadcast table unless it gets a case here.
        const CodeTable table = code == kCodeServerCallbacks   ? CodeTable::Server
                                : code == kCodePluginCallbacks ? CodeTable::PluginMessage
                                : code == kCodeStartupRequests ? CodeTable::Startup
                                                               : CodeTable::Broadcast;
        while (reader.NextTag()) {
            switch (reader.GetTag()) {
            case Tag::PluginCallback:
                resolve(reader, callback, owner);
                break;
            case Tag::PluginCode: {
                std::uint16_t value = 0;
                // With a callback that did not resolve, its codes are skipped instead of going to
                // the callback named before it.
                if (!reader.Get(Tag::PluginCode, value) || callback == 0)
                    break;
                m_registry.RegisterCode(table, value, callback, owner);
                break;
            }
            case Tag::PluginRequestCode:
                if (code == kCodeServerCallbacks)
                    reader.Get(Tag::PluginRequestCode, request);
                break;
            case Tag::PluginResponseCode:
                if (code == kCodeServerCallbacks)
                    reader.Get(Tag::PluginResponseCode, response);
                break;
            case Tag::GroupEnd:
                // The pair is recorded at the group's end because request and response may come in
                // either order; 0 means that one has not been given.
                if (code == kCodeServerCallbacks && request != 0 && response != 0)
                    m_registry.SetResponseCode(request, response);
                break;
            default:
                break;
            }
        }
    }
}

// Numbers the plug-ins' menu commands and picks their shortcuts. Saved shortcuts, looked up by
// caption, replace the entry's default altogether: a caption found with only keyless shortcuts
// gets none.
void CPluginLoader::RegisterCommands()
{
    const bool savedTable = m_services.HasSavedShortcuts();
    CPluginRegistry::Shortcuts shortcuts = m_registry.NumberMenuCommands(
        kFirstPluginCommandId,
        [this, savedTable](std::uint16_t id, const PluginMenuEntry& entry, CPluginRegistry::Shortcuts& out) {
            const std::string line = "CMD: " + std::to_string(id) + ", ItemName: " + NarrowCaption(entry.Caption) +
                                     ", MenuName: " + NarrowCaption(entry.MenuName);
            std::vector<ShortcutBytes> saved;
            if (!m_services.FindSavedShortcuts(NarrowCaption(entry.Caption), saved)) {
                Log(line);
                // The default counts only while no saved table exists. With one, a caption missing
                // from it gets a blank shortcut under its id.
                if (entry.Shortcut.Key != 0)
                    out.emplace(id, savedTable ? ShortcutBytes{} : entry.Shortcut);
            } else {
                for (const ShortcutBytes& shortcut : saved) {
                    Log(line);
                    if (shortcut.Key != 0)
                        out.emplace(id, shortcut);
                }
            }
        });
    // The merge may erase ids from `shortcuts`, so it has to run before the set is moved into the
    // registry.
    if (!shortcuts.empty())
        MergeAccelerators(shortcuts);
    m_registry.SetShortcuts(std::move(shortcuts));
}

// The same steps for the items plug-ins add to host menus, numbered from their own first id.
// Unlike RegisterCommands, an item without a saved shortcut keeps its default even when a saved
// table exists.
void CPluginLoader::UpdateAccelerators()
{
    CPluginRegistry::Shortcuts shortcuts = m_registry.NumberHostMenuItems(
        kFirstHostMenuCommandId,
        [this](std::uint16_t id, const PluginMenuEntry& entry, CPluginRegistry::Shortcuts& out) {
            const std::string line = "CMD: " + std::to_string(id) + ", ItemName: " + NarrowCaption(entry.Caption) +
                                     ", MenuName: " + NarrowCaption(entry.MenuName);
            std::vector<ShortcutBytes> saved;
            if (!m_services.FindSavedShortcuts(NarrowCaption(entry.Caption), saved)) {
                Log(line);
                if (entry.Shortcut.Key != 0)
                    out.emplace(id, entry.Shortcut);
            } else {
                for (const ShortcutBytes& shortcut : saved) {
                    Log(line);
                    if (shortcut.Key != 0)
                        out.emplace(id, shortcut);
                }
            }
        });
    if (!shortcuts.empty())
        MergeAccelerators(shortcuts);
    m_registry.SetShortcuts(std::move(shortcuts));
}

// Drops from `shortcuts` the ids the frame's own table already holds a key for, and gives
// the keyboard manager the merged table when the plug-ins added keys.
void CPluginLoader::MergeAccelerators(CPluginRegistry::Shortcuts& shortcuts)
{
    auto duplicate = [this](std::uint16_t later, std::uint16_t keeper, std::uint8_t flags, std::uint16_t key) {
        Log("Duplicate CMD: " + std::to_string(later) + ", Assign CMD: " + std::to_string(keeper) +
            " Key: " + AcceleratorKeyText(flags, key));
    };
    std::map<std::uint32_t, std::uint16_t> merged;
    for (const AcceleratorRow& row : m_services.FrameAccelerators()) {
        // The same packing as KeyValue, so frame rows and plug-in shortcuts can be compared as
        // plain numbers.
        const std::uint32_t value = (static_cast<std::uint32_t>(row.Flags) << 16) | row.Key;
        const auto found = merged.find(value);
        if (found == merged.end()) {
            merged.emplace(value, row.CommandId);
        } else {
            // Reached when two frame rows share a key. If 100 and then 200 hold the same one, 100
            // keeps it, 200 is erased from `shortcuts`, and the log names 200 as the duplicate and
            // 100 as the keeper.
            shortcuts.erase(row.CommandId);
            duplicate(row.CommandId, found->second, row.Flags, row.Key);
        }
    }
    // Taken after the frame's rows and before the plug-ins' keys, so a larger size later means
    // that a plug-in key was added.
    const std::size_t before = merged.size();
    // Without a keyboard manager there is no table to update, but the ids erased above stay erased
    // for the caller.
    if (!m_services.HasKeyboardManager())
        return;
    for (const auto& [id, shortcut] : shortcuts) {
        const std::uint32_t value = KeyValue(shortcut);
        // emplace leaves an existing key alone, so the frame's commands win over plug-ins and the
        // plug-in shortcut met first wins over later ones. The loser is logged and gets no row,
        // though its entry remains in `shortcuts`.
        const auto [at, added] = merged.emplace(value, id);
        if (!added)
            duplicate(id, at->second, static_cast<std::uint8_t>(value >> 16), shortcut.Key);
    }
    if (merged.size() == before)
        return;
    Log("Accelerator Updated");
    std::vector<AcceleratorRow> rows;
    for (const auto& [value, id] : merged)
        rows.push_back(AcceleratorRow{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint16_t>(value), id});
    m_services.UpdateAcceleratorTable(rows);
}

// Builds the reply to one start-up request and calls the callbacks with it in turn, on the calling
// thread. An unknown code sends nothing.
void CPluginLoader::SendStartupData(std::uint16_t code, const CallbackSet& callbacks)
{
    Base::CTagValueMessage message(Base::kTagValueModePlain);
    auto addNames = [&message](std::uint16_t replyCode, std::uint16_t tag, const std::vector<std::string>& names) {
        message.Add(Tag::MessageCode, replyCode);
        // Names are cut to kExchangeNameChars bytes. An empty list still makes a message, holding
        // just its code.
        for (const std::string& name : names)
            message.AddString(tag, name.substr(0, kExchangeNameChars));
    };
    if (code == kCodeExchangesRequest) {
        addNames(kCodeExchanges, Tag::ExchangeList, m_services.EnabledExchanges());
    } else if (code == kCodeExchangeListRequest) {
        addNames(kCodeExchangeList, Tag::ExchangeNameList, m_services.TradableExchanges());
    } else if (code == kCodeUserIdRequest) {
        message.Add(Tag::MessageCode, kCodeUserId);
        const std::string id = m_services.LoginId();
        // The length counts the terminating NUL, so an empty id is sent as one byte. The named
        // copy keeps the pointer valid during the call.
        message.AddString(Tag::UserID, id.c_str(), static_cast<std::uint16_t>(id.size() + 1), true);
    } else if (code == kCodeLoginNameRequest) {
        message.Add(Tag::MessageCode, kCodeLoginName);
        const std::string id = m_services.TypedUserId();
        message.AddString(Tag::LoginUserName, id.c_str(), static_cast<std::uint16_t>(id.size() + 1), true);
    } else {
        return;
    }
    message.Finish();
    if (message.GetSize() <= Base::kTagValueHeaderLength)
        return;
    for (const HandleId id : callbacks) {
        HandleEntry entry;
        // Ids are resolved at the time of sending, so a callback whose handle no longer resolves
        // is passed over and the others still get the reply.
        if (!m_handles.Resolve(id, HandleKind::Callback, entry))
            continue;
        // The whole message from its first byte, unframed: the callback meets the header's
        // tags before the body.
        KorvuMessageView view{message.GetData(), message.GetSize(), 0, 0, {}};
        // The view points into `message`, which ends with this function: a callback that needs the
        // data later must copy it before returning.
        reinterpret_cast<KorvuMessageCallback>(const_cast<void*>(entry.Address))(&view);
    }
}

}  // namespace VRK::Plugins
