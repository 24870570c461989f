#pragma once
// The keys a user types for the Save As box of a watch before it is there. The box is built
// and shown on the UI thread after the command that asks for it; whatever the user typed
// meanwhile waits in the queue, and would reach the grid (its type-to-find) or, once the box
// is modal, be dropped for the window it is blocking. The catcher takes those keys while the
// box is being readied and gives them to its name box as soon as it shows.

#include "quotix/shell/shell_floor.h"

#include <QEvent>
#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QKeyEvent;
class QLineEdit;
class QWidget;

namespace VRK::Quotix {

// The input events the rule tells apart.
enum class EarlyInputKind { KeyPress, KeyRelease, ShortcutOverride, MouseButton, Other };

// What becomes of one input event while a Save As box is open.
enum class EarlyInputFate {
    Pass,             // delivered as it was addressed
    HoldForNameBox,   // kept, and typed into the name box when the box shows
    Swallow,          // taken away: the box, modal once it shows, would not let it through
};

// insideBox: the event is addressed to the box or a widget in it; boxShown: the box has
// shown (from then on Qt's modality decides). Thread: any (no state).
EarlyInputFate DecideEarlyInput(EarlyInputKind kind, bool insideBox, bool boxShown);

// Catches, for the life of one Save As box, what DecideEarlyInput holds or swallows; on the
// box's first show it brings the box forward, gives its name box the focus and types the
// held keys into it. Install it before the box is built, drain the queue with Drain() before
// the box's exec(). Thread: the UI thread.
class CSaveBoxKeyCatcher final : public QObject {
public:
    CSaveBoxKeyCatcher(QWidget& box, QLineEdit* nameBox);
    ~CSaveBoxKeyCatcher() override;
    CSaveBoxKeyCatcher(const CSaveBoxKeyCatcher&) = delete;
    CSaveBoxKeyCatcher& operator=(const CSaveBoxKeyCatcher&) = delete;

    // Delivers what waits in the queue (the keys typed while the box was built) through the
    // catcher, before the box makes the other windows modal-blocked.
    static void Drain();

    std::size_t HeldKeys() const { return m_held.size(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool InsideBox(QObject* watched) const;
    void BoxShown();

    QPointer<QWidget> m_box;
    QPointer<QLineEdit> m_nameBox;
    bool m_shown = false;
    std::vector<std::unique_ptr<QKeyEvent>> m_held;
};

}  // namespace VRK::Quotix
