#include "ui/dll_comman.h"

#include <dlfcn.h>

#include "base/text_util.h"

namespace VRK::UI {

CVRKDLLComman g_DllComman;

namespace {

template <class Fn>
void Bind(void* program, const char* name, Fn& pointer)
{
    void* symbol = program != nullptr ? ::dlsym(program, name) : nullptr;
    pointer = reinterpret_cast<Fn>(symbol);
}

}  // namespace

void CVRKDLLComman::BindExports()
{
    void* program = ::dlopen(nullptr, RTLD_NOW);
    Bind(program, "SendToAccess", SendToAccess);
    Bind(program, "PluginDataSend", PluginDataSend);
    Bind(program, "ApplicationFocus", ApplicationFocus);
    Bind(program, "DefaultwatchShow", DefaultwatchShow);
    Bind(program, "GetOrderLotQty", GetOrderLotQty);
    Bind(program, "GetDefualtPropertyBool", GetDefualtPropertyBool);
    Bind(program, "GetDefualtPropertyInt", GetDefualtPropertyInt);
    Bind(program, "GetDefualtPropertyColor", GetDefualtPropertyColor);
    Bind(program, "GetDefualtPropertyFont", GetDefualtPropertyFont);
    Bind(program, "GetDefualtPropertyDouble", GetDefualtPropertyDouble);
    Bind(program, "GetDefualtPropertyCString", GetDefualtPropertyCString);
    if (program != nullptr)
        ::dlclose(program);
}

int CVRKDLLComman::ShowMessageBoxXML(void* owner, const std::u16string& caption, const std::u16string& text,
                                     int buttonKind, int iconKind, std::uint32_t extraStyle,
                                     const std::string& customFirst, const std::string& customSecond) const
{
    if (m_messageBox == nullptr)
        return 0;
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
