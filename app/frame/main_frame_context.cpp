/*
 * Builds the frame's plug-in notices and question boxes from plain arguments, and gives a fixed
 * answer when the hooks or the box is null.
 */
#include "app/frame/main_frame_context.h"

#include "app/frame/flows/close_flow.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "ui/message_box.h"

namespace VRK::KORV {

int SendPluginNotice(IMainFrameHooks* hooks, std::uint16_t code, std::optional<std::uint8_t> flag)
{
    VRK::Base::CTagValueMessage message;
    message.Add(Tag::MessageCode, code);
    // Tests whether a flag was given, not its value, so a flag of 0 is still sent.
    if (flag)
        message.Add(Tag::Field5004, *flag);
    // The message is finished after its last field and before the hooks receive it.
    message.Finish();
    return hooks != nullptr ? hooks->HandlePluginData(message) : 1;
}

int AskFrameQuestion(VRK::UI::IMessageBox* box, QWidget* owner, const std::string& caption, const std::string& text,
                     int kind, std::uint32_t style, int escapeId)
{
    if (box == nullptr)
        return UI::IDYES;
    UI::MessageBoxRequest request;
    request.caption = caption;
    request.text = text;
    request.buttonKind = kind;
    request.iconKind = UI::MB_ICON_KIND_QUESTION;
    request.extraStyle = style;
    request.escapeId = escapeId;
    // Only the custom kind gets captions here; for other kinds both caption fields keep their
    // defaults.
    if (kind == UI::MB_KIND_CUSTOM) {
        request.customFirst = kRestartCaption;
        request.customSecond = kRestartCancelCaption;
    }
    return box->Show(owner, request);
}

}  // namespace VRK::KORV
