/*
 * Connects the table the windows call to functions the running program exports by name.
 * BindExports looks the names up and keeps most of the pointers in g_exports, in their plug-in
 * interface forms, then fills the matching table slots with adapters. A window's call goes through
 * the slot to an adapter, which converts the arguments, calls the export through g_exports and
 * converts the answer back. The master request slots skip this and hold the exports directly. The
 * message box is separate: it runs through an installed interface, not an export.
 */
#include "ui/dll_comman.h"

#include <dlfcn.h>

#include <cstring>

#include "base/tag_value.h"
#include "base/text_util.h"
#include "plugins/korvu_plugin_api.h"

namespace VRK::UI {

CVRKDLLComman g_DllComman;

namespace {

// The program's exports in their plug-in interface forms; the table's slots keep the
// forms the windows call, through the adapters below.
struct ExportForms {
    SendToAccessFn SendToAccess = nullptr;
    PluginDataSendFn PluginDataSend = nullptr;
    ApplicationFocusFn ApplicationFocus = nullptr;
    DefaultwatchShowFn DefaultwatchShow = nullptr;
    GetOrderLotQtyFn GetOrderLotQty = nullptr;
    GetDefualtPropertyBoolFn GetDefualtPropertyBool = nullptr;
    GetDefualtPropertyIntFn GetDefualtPropertyInt = nullptr;
    GetDefualtPropertyColorFn GetDefualtPropertyColor = nullptr;
    GetDefualtPropertyFontFn GetDefualtPropertyFont = nullptr;
    GetDefualtPropertyDoubleFn GetDefualtPropertyDouble = nullptr;
    GetDefualtPropertyCStringFn GetDefualtPropertyCString = nullptr;
    ::GetPrevFocusFn GetPrevFocus = nullptr;
};
// The slots are plain function pointers with no room for context, so the adapters find their
// exports through this one record.
ExportForms g_exports;

template <class Fn>
void Bind(void* program, const char* name, Fn& pointer)
{
    // A missing name, or no program handle, stores null over whatever the pointer held, so binding
    // again leaves no stale value.
    void* symbol = program != nullptr ? ::dlsym(program, name) : nullptr;
    pointer = reinterpret_cast<Fn>(symbol);
}

// The sink's callback: context is the std::u16string that the calling adapter owns. It appends, so
// an export may deliver its text in several pieces, and the explicit length means no terminator is
// needed.
void AppendUtf16(void* context, const char16_t* text, std::uint32_t length)
{
    static_cast<std::u16string*>(context)->append(text, length);
}

int SendToAccessSlot(Base::CTagValueMessage* message)
{
    KorvuMessage plain{};
    if (message == nullptr)
        return 0;
    // The plug-in form carries plain bytes: hand over the builder's own.
    plain.bytes = const_cast<std::uint8_t*>(message->GetPlainData());
    // Only the pointer and length are passed, with no copy, so the message must stay alive and
    // unchanged during the call.
    plain.length = message->GetPlainSize();
    return static_cast<int>(g_exports.SendToAccess(&plain));
}

int PluginDataSendSlot(Base::CTagValueMessage* message)
{
    KorvuMessage plain{};
    // A null message answers 1 here but 0 in SendToAccessSlot; neither reaches the export.
    if (message == nullptr)
        return 1;
    plain.bytes = const_cast<std::uint8_t*>(message->GetPlainData());
    plain.length = message->GetPlainSize();
    return g_exports.PluginDataSend(&plain);
}

void ApplicationFocusSlot(void* window, int remove)
{
    // Compared with zero before narrowing, because a bare cast to one byte would turn 256 into 0.
    g_exports.ApplicationFocus(static_cast<KorvuWindow>(window), static_cast<std::uint8_t>(remove != 0));
}

void* GetPrevFocusSlot(void* window)
{
    return static_cast<void*>(g_exports.GetPrevFocus(static_cast<KorvuWindow>(window)));
}

int DefaultwatchShowSlot() { return g_exports.DefaultwatchShow(); }

std::u16string GetOrderLotQtySlot()
{
    // The sink points at this local string, so it is valid only until the export returns. If the
    // export writes nothing, the result is empty.
    std::u16string text;
    KorvuTextSink sink{&text, &AppendUtf16};
    g_exports.GetOrderLotQty(&sink);
    return text;
}

int BoolSlot(const char16_t* caption, int defaultValue)
{
    // The export takes its default by address; any nonzero int is reduced to 1 so that it fits the
    // byte.
    const std::uint8_t value = defaultValue != 0 ? 1 : 0;
    return g_exports.GetDefualtPropertyBool(caption, &value);
}

std::int32_t IntSlot(const char16_t* caption, std::int32_t defaultValue)
{
    return g_exports.GetDefualtPropertyInt(caption, &defaultValue);
}

std::uint32_t ColorSlot(const char16_t* caption, std::uint32_t defaultValue)
{
    // The colour crosses as a signed number with the same 32 bits: 0xFF000000 goes out as
    // -16777216, and that value coming back is 0xFF000000 again.
    const auto value = static_cast<std::int32_t>(defaultValue);
    return static_cast<std::uint32_t>(g_exports.GetDefualtPropertyColor(caption, &value));
}

void FontSlot(const char16_t* caption, const void* defaultFont, void* font)
{
    // Without a place for the result the export is not called. Otherwise both font pointers, when
    // given, must refer to at least sizeof(KorvuLogFont) bytes.
    if (font == nullptr)
        return;
    // Zeroed first, so a missing default reaches the export as an all-zero record instead of a
    // null pointer.
    KorvuLogFont fallback{};
    if (defaultFont != nullptr)
        std::memcpy(&fallback, defaultFont, sizeof fallback);
    const KorvuLogFont result = g_exports.GetDefualtPropertyFont(caption, &fallback);
    std::memcpy(font, &result, sizeof result);
}

double DoubleSlot(const char16_t* caption, double defaultValue)
{
    return g_exports.GetDefualtPropertyDouble(caption, &defaultValue);
}

std::u16string CStringSlot(const char16_t* caption, const std::u16string& defaultValue)
{
    std::u16string text;
    KorvuTextSink sink{&text, &AppendUtf16};
    g_exports.GetDefualtPropertyCString(caption, defaultValue.c_str(), &sink);
    return text;
}

// Keeps the rule the adapters rely on: a slot is set only when its export was found, so they call
// through g_exports without checking. Slot is deduced from both the slot and the adapter, so an
// adapter with the wrong signature does not compile.
template <class Export, class Slot>
void Adapt(Export exported, Slot& slot, Slot adapter)
{
    slot = exported != nullptr ? adapter : nullptr;
}

}  // namespace

void CVRKDLLComman::BindExports()
{
    // A null path gives a handle for the program itself, whose lookup also covers the libraries
    // loaded with it. A function is found only if it is in the dynamic symbol table under exactly
    // this name.
    void* program = ::dlopen(nullptr, RTLD_NOW);
    Bind(program, "SendToAccess", g_exports.SendToAccess);
    Bind(program, "PluginDataSend", g_exports.PluginDataSend);
    Bind(program, "ApplicationFocus", g_exports.ApplicationFocus);
    Bind(program, "DefaultwatchShow", g_exports.DefaultwatchShow);
    Bind(program, "GetOrderLotQty", g_exports.GetOrderLotQty);
    Bind(program, "GetDefualtPropertyBool", g_exports.GetDefualtPropertyBool);
    Bind(program, "GetDefualtPropertyInt", g_exports.GetDefualtPropertyInt);
    Bind(program, "GetDefualtPropertyColor", g_exports.GetDefualtPropertyColor);
    Bind(program, "GetDefualtPropertyFont", g_exports.GetDefualtPropertyFont);
    Bind(program, "GetDefualtPropertyDouble", g_exports.GetDefualtPropertyDouble);
    Bind(program, "GetDefualtPropertyCString", g_exports.GetDefualtPropertyCString);
    Bind(program, "GetPrevFocus", g_exports.GetPrevFocus);
    // The master questions keep their plug-in interface forms.
    Bind(program, "GetMasterRequest", GetMasterRequest);
    Bind(program, "SymbolInfoMasterRequest", SymbolInfoMasterRequest);
    Bind(program, "OptVolatilityRequest", OptVolatilityRequest);
    Bind(program, "UnderLineMasterRequest", UnderLineMasterRequest);
    Bind(program, "BhavCopyReq", BhavCopyReq);
    // Closing the handle does not unload the running program, so the pointers found in it stay
    // valid.
    if (program != nullptr)
        ::dlclose(program);
    // Runs after the binds above, because Adapt decides from the pointers they have just stored.
    Adapt(g_exports.SendToAccess, SendToAccess, &SendToAccessSlot);
    Adapt(g_exports.PluginDataSend, PluginDataSend, &PluginDataSendSlot);
    Adapt(g_exports.ApplicationFocus, ApplicationFocus, &ApplicationFocusSlot);
    Adapt(g_exports.GetPrevFocus, GetPrevFocus, &GetPrevFocusSlot);
    Adapt(g_exports.DefaultwatchShow, DefaultwatchShow, &DefaultwatchShowSlot);
    Adapt(g_exports.GetOrderLotQty, GetOrderLotQty, &GetOrderLotQtySlot);
    Adapt(g_exports.GetDefualtPropertyBool, GetDefualtPropertyBool, &BoolSlot);
    Adapt(g_exports.GetDefualtPropertyInt, GetDefualtPropertyInt, &IntSlot);
    Adapt(g_exports.GetDefualtPropertyColor, GetDefualtPropertyColor, &ColorSlot);
    Adapt(g_exports.GetDefualtPropertyFont, GetDefualtPropertyFont, &FontSlot);
    Adapt(g_exports.GetDefualtPropertyDouble, GetDefualtPropertyDouble, &DoubleSlot);
    Adapt(g_exports.GetDefualtPropertyCString, GetDefualtPropertyCString, &CStringSlot);
}

int CVRKDLLComman::ShowMessageBoxXML(void* owner, const std::u16string& caption, const std::u16string& text,
                                     int buttonKind, int iconKind, std::uint32_t extraStyle,
                                     const std::string& customFirst, const std::string& customSecond) const
{
    if (m_messageBox == nullptr)
        return 0;
    // Caption and text are converted from UTF-16 to UTF-8, while the two custom strings are passed
    // on as they come. The request is a local that lives until Show returns.
    MessageBoxRequest request;
    request.caption = Util::Utf16ToUtf8(caption);
    request.text = Util::Utf16ToUtf8(text);
    request.buttonKind = buttonKind;
    request.iconKind = iconKind;
    request.extraStyle = extraStyle;
    request.customFirst = customFirst;
    request.customSecond = customSecond;
    return m_messageBox->Show(owner, request);
}

}  // namespace VRK::UI
