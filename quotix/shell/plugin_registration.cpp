/*
 * Builds the registration messages in one tag-value message object, handing it to the host's
 * buffer each time it is filled. AppendDllInfo sends the identity first, then, unless the caller's
 * flag stops it, the menu commands and three lists pairing message codes with a callback handle.
 * Append finishes and sends the message; ResetBody has to come before the next one is filled,
 * since the same object serves them all.
 */
#include "quotix/shell/plugin_registration.h"

#include <cstring>

#include "base/log/vrk_log.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "quotix/shell/watch_data_hub.h"

namespace VRK::Quotix {

namespace {

// A letter's virtual-key code equals its uppercase ASCII value, so the literal serves as the
// shortcut key.
constexpr std::uint8_t kKeyN = 'N';
constexpr std::uint8_t kKeyF4 = 0x73;

// The field goes out at its full 128 bytes whatever the text's length. The array starts zeroed and
// at most 63 characters are copied, so a terminator remains and longer text is cut: "&View" fills
// 10 bytes and leaves 118 zero.
bool AddWideField(Base::CTagValueMessage& message, std::uint16_t tag, std::u16string_view text)
{
    char16_t field[kMenuTextBytes / sizeof(char16_t)] = {};
    const std::size_t chars = std::min(text.size(), std::size(field) - 1);
    std::memcpy(field, text.data(), chars * sizeof(char16_t));
    return message.AddBytes(tag, field, sizeof field);
}

std::int64_t AsField(KorvuHandleId id) { return static_cast<std::int64_t>(id); }

void Append(KorvuByteSink* buffer, Base::CTagValueMessage& message)
{
    // A null append function sends nothing and logs nothing; a return of 0 counts as a refusal.
    message.Finish();
    // A buffer that cannot grow loses this message only; the rest still go.
    if (buffer->append != nullptr && buffer->append(buffer->context, message.GetData(), message.GetSize()) == 0)
        Util::CVRKLog::Log("Quotix: the host's buffer refused a registration message", 0, "VRK::Quotix::AppendDllInfo",
                           __LINE__);
}

void AddCodes(Base::CTagValueMessage& message, std::uint16_t code, KorvuHandleId callback,
              std::initializer_list<std::uint16_t> codes)
{
    message.Add(Tag::MessageCode, code);
    message.Add(Tag::PluginCallback, AsField(callback));
    // The code tag repeats, one field per value, so the single callback before it serves them all:
    // 9101 and 257 both go to OnMessage.
    for (const std::uint16_t value : codes)
        message.Add(Tag::PluginCode, value);
    message.AddEnd();
}

}  // namespace

bool AddPluginMenuItem(Base::CTagValueMessage& message, std::int32_t index, std::u16string_view caption,
                       KorvuHandleId handler, const MenuAccelerator* accelerator, std::uint8_t flag,
                       std::u16string_view menuName)
{
    // Once a field fails, the && chain adds nothing more, and the group end is left out too.
    bool added = AddWideField(message, Tag::PluginMenuName.number, menuName);
    added = added && message.Add(Tag::PluginCallback, AsField(handler));
    added = added && message.Add(Tag::PluginCommandId, index);
    added = added && AddWideField(message, Tag::MenuCaption.number, caption);
    added = added && message.Add(Tag::PluginMenuHidden, flag);
    // A null accelerator leaves the four shortcut fields out; an all-zero one, as Derivative Chain
    // passes, still writes them as zeros.
    if (accelerator != nullptr) {
        added = added && message.Add(Tag::CtrlFlag, accelerator->Ctrl);
        added = added && message.Add(Tag::AltFlag, accelerator->Alt);
        added = added && message.Add(Tag::ShiftFlag, accelerator->Shift);
        added = added && message.Add(Tag::PluginShortcutKey, accelerator->Key);
    }
    return added && message.AddEnd();
}

void AppendDllInfo(KorvuByteSink* buffer, const std::uint8_t* flag, const RegistrationIds& ids)
{
    if (buffer == nullptr)
        return;
    try {
        Base::CTagValueMessage message(Base::kTagValueModePlain);
        message.Add(Tag::MessageCode, KORVU_CODE_IDENTITY);
        message.Add(Tag::PluginIdentityOne, std::int32_t{1});
        message.Add(Tag::PluginIdentityTwo, std::int32_t{1001});
        message.AddString(Tag::PluginName.number, kPluginName);
        message.AddString(Tag::PluginCopyright.number, "Quotix quote watch for KORVU");
        message.AddString(Tag::PluginDescription.number, "KORV Quotix DLL.");
        message.Add(Tag::PluginIdentityFlag, std::uint8_t{0});
        message.Add(Tag::PluginLoadValue, std::int32_t{0});
        message.Add(Tag::PluginIdentityThree, std::int32_t{7});
        Append(buffer, message);
        // A null flag counts as zero, so the remaining messages follow.
        if (flag != nullptr && *flag != 0)
            return;

        message.ResetBody();
        message.Add(Tag::MessageCode, KORVU_CODE_MENU_COMMANDS);
        const MenuAccelerator createWatch{1, 0, 0, kKeyN};
        const MenuAccelerator openWatch{0, 0, 0, kKeyF4};
        const MenuAccelerator none{};
        AddPluginMenuItem(message, 0, u"Create Watch", ids.CreateWatch, &createWatch, 0, kMenuName);
        AddPluginMenuItem(message, 1, u"Open Watch", ids.OpenWatch, &openWatch, 0, kMenuName);
        AddPluginMenuItem(message, 2, u"Derivative Chain", ids.DerivativeChain, &none, 0, kMenuName);
        Append(buffer, message);

        message.ResetBody();
        AddCodes(message, KORVU_CODE_SERVER_CALLBACKS, ids.OnMessage, {kCodeTrade, kCodeMasterChanged});
        Append(buffer, message);

        message.ResetBody();
        AddCodes(message, KORVU_CODE_BROADCAST_CALLBACKS, ids.OnMessage, {kCodeBroadcastConnected, kCodeQuoteAnswer});
        Append(buffer, message);

        message.ResetBody();
        message.Add(Tag::MessageCode, KORVU_CODE_PLUGIN_CALLBACKS);
        message.Add(Tag::PluginCallback, AsField(ids.OnPluginMessage));
        // An array cannot be passed as AddCodes' initializer list, so the loop repeats its layout
        // here.
        for (const std::uint16_t code : kPluginMessageCodes)
            message.Add(Tag::PluginCode, code);
        message.AddEnd();
        Append(buffer, message);
    } catch (...) {
        Util::CVRKLog::Log("exception", 0, "VRK::Quotix::AppendDllInfo", __LINE__);
    }
}

}  // namespace VRK::Quotix
