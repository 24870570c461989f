#pragma once
// The frame's dialogs that belong to pieces the program does not hold yet: one class per
// piece registers its dialogs in the frame's dialog factory with makers that make nothing
// and name the piece in the log, once per dialog. The piece's own makers take their place
// when it lands.

#include <set>
#include <string>
#include <vector>

#include "app/frame/frame_commands.h"

namespace VRK::KORV {

class CFrameDialogFactory;

// Thread: UI; the factory's makers call back into the piece, which must outlive it.
class CLaterPiece {
public:
    CLaterPiece(std::string piece, std::vector<FrameDialog> dialogs);
    virtual ~CLaterPiece() = default;
    CLaterPiece(const CLaterPiece&) = delete;
    CLaterPiece& operator=(const CLaterPiece&) = delete;

    void Register(CFrameDialogFactory& factory);
    // The dialogs whose command was used (each logged once).
    const std::set<FrameDialog>& Asked() const { return m_told; }

private:
    void TellOnce(FrameDialog which);

    std::string m_piece;
    std::vector<FrameDialog> m_dialogs;
    std::set<FrameDialog> m_told;
};

// The trade book window's local-trade delete dialog.
class CTradeBookPiece final : public CLaterPiece {
public:
    CTradeBookPiece();
};

}  // namespace VRK::KORV
