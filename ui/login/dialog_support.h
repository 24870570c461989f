#pragma once
// What the log-in dialogs share: the boxes of their rules, the red and green texts of
// their note lines, the link-styled buttons, the Enter key taken away from the buttons,
// and the two pictures the program draws itself (the logo and the lock).

#include <QColor>
#include <QPixmap>
#include <QString>
#include <string>

class QAbstractButton;
class QDialog;
class QLabel;
class QPushButton;
class QWidget;

namespace VRK::UI {

class IMessageBox;
struct RuleMessage;

inline const QColor kNoteRed{255, 0, 0};
inline const QColor kNoteGreen{0, 196, 52};

inline QString ToQt(const std::string& text) { return QString::fromStdString(text); }
inline std::string FromQt(const QString& text) { return text.toStdString(); }

// UI thread. A box of the rules over the dialog (nothing for an empty message); the
// pressed id, 0 when no box is installed.
int ShowRuleMessage(IMessageBox* box, QWidget* owner, const RuleMessage& message);
// UI thread. A plain OK box with the program's caption style (icon kind given).
int ShowTextBox(IMessageBox* box, QWidget* owner, const std::string& caption, const std::string& text, int iconKind);

// The label's text in that colour.
void SetTextColour(QLabel* label, const QColor& colour);

// A flat button that reads like a link: underlined, blue, small.
QPushButton* MakeLinkButton(const QString& text, QWidget* parent);

// No button of the dialog presses itself on Enter, so the dialog's own key handling
// decides what Enter does.
void TakeEnterFromButtons(QDialog* dialog);

// True for the Enter keys of the main keyboard and of the keypad.
bool IsEnterKey(int key);

// The program's logo (shown in the login dialog's top-left panel).
QPixmap LogoPicture(const QSize& size);
// The lock picture shown when "Image/Lock.png" cannot be read.
QPixmap LockPicture(const QSize& size);

}  // namespace VRK::UI
