/*
 * Turns the selector's boxes into line edits with a completion list and passes what the user does
 * in them to CSelectorRules. The tool-bar action builds an edit when the bar asks for a widget;
 * the edit reports typing, keys, focus and list choices to the rules and shows or hides its list
 * by their answers. In the other direction CSelectorToolBarBoxes lets the rules reach a box by its
 * id. Text set by code raises the same change signal as typing, so the rules' busy state decides
 * whether the list is asked for.
 */
#include "ui/selector/selector_edit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QKeyEvent>
#include <QStringListModel>
#include <QToolBar>

#include "ui/toolbars/toolbar_xml.h"

namespace VRK::UI {

namespace {

constexpr int kDesignDpi = 96;

// The focus as the rules see it: one of the selector's boxes, another control, or none. A
// key that reached a box while no widget reports the focus came to that box.
int FocusedBoxFor(const CVRKToolBarEditCtrl& receiver)
{
    QWidget* focused = QApplication::focusWidget();
    if (focused == nullptr)
        return receiver.CommandId();
    if (const auto* box = qobject_cast<const CVRKToolBarEditCtrl*>(focused))
        return box->CommandId();
    return kSelectorOtherControl;
}

}  // namespace

// ---- CVRKToolBarEditCtrl -----------------------------------------------------------------

CVRKToolBarEditCtrl::CVRKToolBarEditCtrl(int commandId, CSelectorRules& rules, QWidget* parent)
    : QLineEdit(parent), m_commandId(commandId), m_rules(rules)
{
    m_model = new QStringListModel(this);
    m_completer = new QCompleter(m_model, this);
    // The master has matched already (some levels by "contains"): the list shows as it came.
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setMaxVisibleItems(12);
    // Attached with setWidget and not as the line edit's own completer, so typing alone does not
    // open the list; OnGetAutoCompleteList does.
    m_completer->setWidget(this);
    // Ours after the completer's own filters, so they see each key first.
    m_completer->popup()->installEventFilter(this);
    // Keys go to the popup while the list is open and to the edit otherwise, so both are watched.
    // Qt runs the filter installed last first, so a key eaten here does not reach the completer.
    installEventFilter(this);
    connect(m_completer, qOverload<const QString&>(&QCompleter::activated), this, &CVRKToolBarEditCtrl::OnListChosen);
    connect(this, &QLineEdit::textChanged, this, &CVRKToolBarEditCtrl::OnEditChange);
}

std::string CVRKToolBarEditCtrl::GetBoxText(int commandId) const { return ContainerBoxText(parentWidget(), commandId); }

bool CVRKToolBarEditCtrl::OnGetAutoCompleteList()
{
    VRK::KORV::MasterTextList list;
    const bool any = m_rules.OnGetAutoCompleteList(m_commandId, list);
    QStringList items;
    items.reserve(static_cast<qsizetype>(list.size()));
    for (const std::string& text : list)
        items.push_back(QString::fromStdString(text));
    // The model is replaced even when the rules offer nothing, so DropDown does not go on counting
    // entries of an earlier text.
    m_model->setStringList(items);
    if (!any) {
        m_completer->popup()->hide();
        return false;
    }
    m_completer->setCompletionPrefix(QString());
    m_completer->complete();
    // No entry is selected until the user steps into the list.
    m_completer->popup()->setCurrentIndex(QModelIndex());
    return true;
}

SelectorDropDown CVRKToolBarEditCtrl::DropDown() const
{
    SelectorDropDown dropDown;
    QAbstractItemView* popup = m_completer->popup();
    // Hiding the popup leaves the model filled, so open may be false while items and entry still
    // hold values. With entries A and B and none highlighted, entry is A.
    dropDown.open = popup->isVisible();
    dropDown.items = m_model->rowCount();
    const QModelIndex current = popup->currentIndex();
    if (current.isValid())
        dropDown.entry = current.data().toString().toStdString();
    else if (dropDown.items > 0)
        dropDown.entry = m_model->index(0, 0).data().toString().toStdString();
    return dropDown;
}

bool CVRKToolBarEditCtrl::PreTranslateKey(int key, Qt::KeyboardModifiers modifiers)
{
    SelectorKeyPress press;
    press.shift = modifiers.testFlag(Qt::ShiftModifier);
    press.ctrl = modifiers.testFlag(Qt::ControlModifier);
    press.alt = modifiers.testFlag(Qt::AltModifier);
    switch (key) {
    case Qt::Key_Tab:
        press.key = SelectorKey::Tab;
        break;
    case Qt::Key_Backtab:
        // Qt reports Shift+Tab as a key of its own; folding it into Tab with shift set gives the
        // rules one form to handle.
        press.key = SelectorKey::Tab;
        press.shift = true;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        press.key = SelectorKey::Enter;
        break;
    case Qt::Key_Escape:
        press.key = SelectorKey::Escape;
        break;
    case Qt::Key_Up:
        press.key = SelectorKey::Up;
        break;
    case Qt::Key_Down:
        press.key = SelectorKey::Down;
        break;
    default:
        return false;
    }
    // Guards against the edit being destroyed during the rules' call. No member may be touched
    // then, and the key counts as eaten so that eventFilter skips its base call too.
    QPointer<CVRKToolBarEditCtrl> alive(this);
    const SelectorDropDown dropDown = DropDown();
    const SelectorKeyResult result = m_rules.PreTranslateKey(m_commandId, FocusedBoxFor(*this), press, dropDown);
    if (alive == nullptr)
        return true;
    // PassOn, and Component for keys other than Tab, leave the list as it is and let Qt go on with
    // the key.
    switch (result) {
    case SelectorKeyResult::Handled:
        m_completer->popup()->hide();
        return true;
    case SelectorKeyResult::Component:
        // A tool-bar box keeps Tab: the selector alone moves the focus between its boxes.
        if (press.key == SelectorKey::Tab) {
            m_completer->popup()->hide();
            return true;
        }
        return false;
    case SelectorKeyResult::PassOn:
        return false;
    }
    return false;
}

bool CVRKToolBarEditCtrl::eventFilter(QObject* watched, QEvent* event)
{
    // Filtering the edit's own events catches Tab before QWidget uses it to move the focus.
    if ((watched == this || watched == m_completer->popup()) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (PreTranslateKey(key->key(), key->modifiers()))
            return true;
    }
    return QLineEdit::eventFilter(watched, event);
}

void CVRKToolBarEditCtrl::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    m_rules.OnSetFocus(m_commandId);
}

void CVRKToolBarEditCtrl::OnEditChange()
{
    // Without this test, text that OnListChosen puts into the box would open the list again.
    if (!m_rules.Busy())
        OnGetAutoCompleteList();
}

void CVRKToolBarEditCtrl::OnListChosen(const QString& text)
{
    {
        // The inner block limits the busy state to setText, so it is over before ResolveContract
        // runs.
        CSelectorRules::CBusy busy(m_rules);
        setText(text);
    }
    m_rules.ResolveContract(m_commandId, VRK::KORV::kMasterTreeContract, std::string());
}

// ---- CVRKToolBarButton -------------------------------------------------------------------

CVRKToolBarButton::CVRKToolBarButton(int commandId, int imageIndex, CSelectorRules& rules, QObject* parent)
    : QWidgetAction(parent), m_commandId(commandId), m_imageIndex(imageIndex), m_rules(rules)
{
    // An id without a layout entry keeps the defaults: no caption or prompt, width 100, scaled.
    if (const SelectorBox* layout = FindSelectorBox(commandId)) {
        setText(QString::fromLatin1(layout->caption));
        m_prompt = QString::fromLatin1(layout->prompt);
        m_width = layout->width;
        m_scaled = layout->scaled;
    }
    setProperty(kControlIdProperty, commandId);
    // The box's command as every bar entry carries it: the workspace saves the box under it
    // and gives the same box back on a load, and the customise sheet lists it.
    setProperty(kCommandIdProperty, commandId);
}

void CVRKToolBarButton::SetWidth(int width, bool scaled)
{
    // Edits already built keep their width; the new one applies from the next createWidget.
    m_width = width;
    m_scaled = scaled;
}

QWidget* CVRKToolBarButton::createWidget(QWidget* parent)
{
    auto* edit = new CVRKToolBarEditCtrl(m_commandId, m_rules, parent);
    m_rules.OnEditCreated(m_commandId);
    edit->setObjectName(QStringLiteral("SelectorBox%1").arg(m_commandId));
    edit->setProperty(kControlIdProperty, m_commandId);
    edit->setToolTip(text());
    if (!m_prompt.isEmpty())
        edit->setPlaceholderText(m_prompt);
    // Multiplying first keeps the integer result right: width 100 at 144 DPI gives 14400 / 96 =
    // 150, while 144 / 96 taken first would give 1 and lose the scaling.
    edit->setFixedWidth(m_scaled ? m_width * edit->logicalDpiX() / kDesignDpi : m_width);
    // The script name only shows the resolved contract.
    if (m_commandId == kBoxScriptName)
        edit->setEnabled(false);
    return edit;
}

// ---- CSelectorToolBarBoxes ---------------------------------------------------------------

CVRKToolBarEditCtrl* CSelectorToolBarBoxes::Box(int id) const
{
    if (m_bar == nullptr)
        return nullptr;
    // Searched afresh on each call, because the bar can build its edits anew and a kept pointer
    // could dangle. The first match wins.
    for (CVRKToolBarEditCtrl* box : m_bar->findChildren<CVRKToolBarEditCtrl*>()) {
        if (box->CommandId() == id)
            return box;
    }
    return nullptr;
}

std::string CSelectorToolBarBoxes::GetBoxText(int id) const
{
    const CVRKToolBarEditCtrl* box = Box(id);
    return box != nullptr ? box->text().toStdString() : std::string();
}

void CSelectorToolBarBoxes::SetBoxText(int id, const std::string& text)
{
    // setText runs OnEditChange at once, so a caller that does not want the list to open has to
    // hold the busy state. An id with no box is ignored.
    if (CVRKToolBarEditCtrl* box = Box(id))
        box->setText(QString::fromStdString(text));
}

void CSelectorToolBarBoxes::EnableBox(int id, bool enable)
{
    if (CVRKToolBarEditCtrl* box = Box(id))
        box->setEnabled(enable);
}

void CSelectorToolBarBoxes::SelectWholeText(int id)
{
    if (CVRKToolBarEditCtrl* box = Box(id)) {
        const auto length = static_cast<int>(box->text().size());
        // From the end back to the start: the caret lands at the start, in view.
        box->setSelection(length, -length);
    }
}

void CSelectorToolBarBoxes::FocusBox(int id)
{
    // The Tab reason makes QLineEdit select its text on arrival; gaining the focus also calls back
    // into the rules through focusInEvent.
    if (CVRKToolBarEditCtrl* box = Box(id))
        box->setFocus(Qt::TabFocusReason);
}

bool CSelectorToolBarBoxes::BarFloatingAndVisible() const
{
    return m_bar != nullptr && m_bar->isVisible() && m_bar->isFloating();
}

void CSelectorToolBarBoxes::HideBar()
{
    if (m_bar != nullptr)
        m_bar->hide();
}

std::string ContainerBoxText(const QWidget* container, int controlId)
{
    if (container == nullptr)
        return {};
    // A QLineEdit at any depth counts, not just a selector box. An edit without the property reads
    // as 0, so the ids looked up here must not be 0.
    for (const QLineEdit* edit : container->findChildren<QLineEdit*>()) {
        if (edit->property(kControlIdProperty).toInt() == controlId)
            return edit->text().toStdString();
    }
    return {};
}

}  // namespace VRK::UI
