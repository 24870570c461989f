#pragma once
// The table of the host's exported functions as the windows of both the host and the
// quote-watch plug-in reach them. Each pointer stays null until its export exists; every
// caller checks it and uses its own default when it is null. BindExports finds the exports
// in their plug-in interface forms (plugins/korvu_plugin_api.h) and fills each slot with an
// adapter to the form below.

#include <cstdint>
#include <string>

#include "ui/message_box.h"

namespace VRK::Base {
class CTagValueMessage;
}

// The plug-in interface's request records (plugins/korvu_plugin_api.h), opaque here.
struct KorvuMasterRequest;
struct KorvuBhavCopyRequest;
struct KorvuTextSink;
struct KorvuUnderlyingKey;
struct KorvuUnderlyingRecord;

namespace VRK::UI {

// Thread: bound on the UI thread at start-up, read-only afterwards (any thread may read).
class CVRKDLLComman {
public:
    using SendToAccessFn = int (*)(VRK::Base::CTagValueMessage* message);
    using PluginDataSendFn = int (*)(VRK::Base::CTagValueMessage* message);
    using ApplicationFocusFn = void (*)(void* window, int remove);
    using DefaultwatchShowFn = int (*)();
    using GetOrderLotQtyFn = std::u16string (*)();
    using GetDefualtPropertyBoolFn = int (*)(const char16_t* caption, int defaultValue);
    using GetDefualtPropertyIntFn = std::int32_t (*)(const char16_t* caption, std::int32_t defaultValue);
    using GetDefualtPropertyColorFn = std::uint32_t (*)(const char16_t* caption, std::uint32_t defaultValue);
    // The font record is the plug-in interface's; opaque here.
    using GetDefualtPropertyFontFn = void (*)(const char16_t* caption, const void* defaultFont, void* font);
    using GetDefualtPropertyDoubleFn = double (*)(const char16_t* caption, double defaultValue);
    using GetDefualtPropertyCStringFn = std::u16string (*)(const char16_t* caption, const std::u16string& defaultValue);
    // The window focused before this one (null: the latest), opaque as ApplicationFocus's.
    using GetPrevFocusFn = void* (*)(void* window);
    // The master questions in their plug-in interface forms.
    using GetMasterRequestFn = std::int32_t (*)(KorvuMasterRequest* request, KorvuTextSink* list,
                                                const std::int32_t* limit);
    using SymbolInfoMasterRequestFn = std::int32_t (*)(KorvuMasterRequest* request, KorvuTextSink* list);
    using OptVolatilityRequestFn = std::int32_t (*)(KorvuMasterRequest* request, KorvuTextSink* list);
    using UnderLineMasterRequestFn = const KorvuUnderlyingRecord* (*)(const KorvuUnderlyingKey* key);
    using BhavCopyReqFn = std::int32_t (*)(KorvuBhavCopyRequest* request, KorvuTextSink* list);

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
    GetPrevFocusFn GetPrevFocus = nullptr;
    GetMasterRequestFn GetMasterRequest = nullptr;
    SymbolInfoMasterRequestFn SymbolInfoMasterRequest = nullptr;
    OptVolatilityRequestFn OptVolatilityRequest = nullptr;
    UnderLineMasterRequestFn UnderLineMasterRequest = nullptr;
    BhavCopyReqFn BhavCopyReq = nullptr;

    // Binds every export found by name in the running program (missing ones stay null).
    void BindExports();

    // The box the shared message-box call runs; the program installs its Qt box.
    void SetMessageBox(IMessageBox* box) { m_messageBox = box; }
    IMessageBox* GetMessageBox() const { return m_messageBox; }

    // Runs the message box modally (with the owner when one is given) and gives the id of
    // the pressed button; 0 when no box is installed. UI thread.
    int ShowMessageBoxXML(void* owner, const std::u16string& caption, const std::u16string& text, int buttonKind,
                          int iconKind, std::uint32_t extraStyle, const std::string& customFirst = {},
                          const std::string& customSecond = {}) const;

private:
    IMessageBox* m_messageBox = nullptr;
};

// The program's own table.
extern CVRKDLLComman g_DllComman;

}  // namespace VRK::UI
