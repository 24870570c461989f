#include "app/frame/later_pieces.h"

#include "app/frame/frame_dialog_factory.h"
#include "base/vrk_log.h"

namespace VRK::KORV {

CLaterPiece::CLaterPiece(std::string piece, std::vector<FrameDialog> dialogs)
    : m_piece(std::move(piece)), m_dialogs(std::move(dialogs))
{}

void CLaterPiece::Register(CFrameDialogFactory& factory)
{
    for (const FrameDialog which : m_dialogs)
        factory.Register(which, [this, which](QWidget*) -> QDialog* {
            TellOnce(which);
            return nullptr;
        });
}

void CLaterPiece::TellOnce(FrameDialog which)
{
    if (!m_told.insert(which).second)
        return;
    const std::string line =
        std::string(FrameDialogName(which)) + " comes with " + m_piece + "; its command opens nothing";
    VRK::Util::CVRKLog::Log(line.c_str(), 0, "VRK::KORV::CLaterPiece", __LINE__);
}

CTradeBookPiece::CTradeBookPiece()
    : CLaterPiece("the trade book and its utilities", {FrameDialog::LocalTrade})
{}

}  // namespace VRK::KORV
