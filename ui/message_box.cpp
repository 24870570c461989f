/*
 * Turns a message box request into the buttons, default button, icon and Esc answer to show,
 * without any user interface code. The steps build on each other: the button kind gives the list,
 * custom captions may replace its first two entries, and only then are the default and the Esc
 * answer looked up in the final list. The scripted box uses the same layout to answer once its
 * script has run out.
 */
#include "ui/message_box.h"

namespace VRK::UI {

MessageBoxLayout MessageBoxLayout::For(const MessageBoxRequest& request)
{
    MessageBoxLayout layout;
    using B = Button;
    switch (request.buttonKind) {
    case MB_KIND_YESNO:
        layout.buttons = {B{"&Yes", IDYES}, B{"&No", IDNO}};
        break;
    case MB_KIND_OKCANCEL:
        layout.buttons = {B{"OK", IDOK}, B{"Cancel", IDCANCEL}};
        break;
    case MB_KIND_RETRYCANCEL:
        layout.buttons = {B{"&Retry", IDRETRY}, B{"Cancel", IDCANCEL}};
        break;
    case MB_KIND_ABORTRETRYIGNORE:
        layout.buttons = {B{"&Abort", IDABORT}, B{"&Retry", IDRETRY}, B{"&Ignore", IDIGNORE}};
        break;
    case MB_KIND_CANCELTRYCONTINUE:
        layout.buttons = {B{"Cancel", IDCANCEL}, B{"&Try Again", IDTRYAGAIN}, B{"&Continue", IDCONTINUE}};
        break;
    case MB_KIND_YESNOCANCEL:
        layout.buttons = {B{"&Yes", IDYES}, B{"&No", IDNO}, B{"Cancel", IDCANCEL}};
        break;
    case MB_KIND_CUSTOM:
        layout.buttons = {B{request.customFirst, kCustomFirstId}, B{request.customSecond, kCustomSecondId}};
        break;
    // Takes MB_KIND_OK and any unknown kind, so the list is never empty.
    default:
        layout.buttons = {B{"OK", IDOK}};
        break;
    }

    // A lone OK is left as it is. Yes/No/Cancel becomes 1000, 1001 and Cancel, so Esc still
    // cancels; OK/Cancel loses its Cancel here and Esc then gives nothing.
    if (request.userButtons && request.buttonKind != MB_KIND_CUSTOM && layout.buttons.size() >= 2) {
        layout.buttons[0] = B{request.customFirst, kCustomFirstId};
        layout.buttons[1] = B{request.customSecond, kCustomSecondId};
    }

    // A custom pair with any extra style makes its second button the default.
    std::uint32_t style = request.extraStyle;
    if (request.buttonKind == MB_KIND_CUSTOM && style != 0)
        style |= MB_DEFBUTTON2;
    int wanted = 0;
    // The third button wins when both bits are set. An index past the end falls back to the first
    // button: MB_DEFBUTTON3 on Yes/No wants 2 of 2 buttons and gives 0.
    if (style & MB_DEFBUTTON3)
        wanted = 2;
    else if (style & MB_DEFBUTTON2)
        wanted = 1;
    layout.defaultIndex = wanted < static_cast<int>(layout.buttons.size()) ? wanted : 0;

    switch (request.iconKind) {
    case MB_ICON_KIND_STOP:
        layout.icon = Icon::Stop;
        break;
    case MB_ICON_KIND_EXCLAMATION:
        layout.icon = Icon::Exclamation;
        break;
    case MB_ICON_KIND_QUESTION:
        layout.icon = Icon::Question;
        break;
    case MB_ICON_KIND_INFORMATION:
        layout.icon = Icon::Information;
        break;
    case MB_ICON_KIND_USER:
        layout.icon = Icon::Program;
        break;
    case MB_ICON_KIND_OWN:
        layout.icon = Icon::Information;
        break;  // the style bits 0x70 show as information
    default:
        layout.icon = Icon::None;
        break;
    }

    for (const Button& button : layout.buttons) {
        if (button.id == IDCANCEL)
            layout.escapeId = IDCANCEL;
    }
    if (layout.escapeId == 0 && layout.buttons.size() == 1 && layout.buttons.front().id == IDOK)
        layout.escapeId = IDOK;
    // Runs last so that the request overrides the kind's rule: Yes/No/Cancel with IDNO answers 7
    // instead of 2. An id that no button has is ignored.
    for (const Button& button : layout.buttons) {
        if (request.escapeId != 0 && button.id == request.escapeId)
            layout.escapeId = request.escapeId;
    }
    return layout;
}

int CScriptedMessageBox::Show(void*, const MessageBoxRequest& request)
{
    // The stored copy keeps the checkBoxState pointer, not the value behind it, so a test should
    // not read through it after the caller's variable is gone.
    m_shown.push_back(request);
    if (!request.checkBoxText.empty() && request.checkBoxState != nullptr)
        *request.checkBoxState = m_checked;
    // Scripted ids are used first in, first out, and are not checked against the request's
    // buttons.
    if (!m_answers.empty()) {
        const int id = m_answers.front();
        m_answers.pop_front();
        return id;
    }
    const MessageBoxLayout layout = MessageBoxLayout::For(request);
    if (layout.escapeId != 0)
        return layout.escapeId;
    // Reached by Yes/No, for example, which has no Esc answer and so gives IDYES by default.
    return layout.buttons.at(static_cast<std::size_t>(layout.defaultIndex)).id;
}

}  // namespace VRK::UI
