#include "app/frame/layout/property_bar.h"

#include <QKeyEvent>
#include <QVBoxLayout>
#include <cstdlib>

#include "app/frame/commands/access_property_items.h"
#include "base/text_util.h"

namespace VRK::KORV {

CPropertyBar::CPropertyBar(QWidget* parent) : UI::CKORVUDockingControlBar(parent)
{
    setWindowTitle(QStringLiteral("Property"));
    setObjectName(QStringLiteral("Property"));
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_source = new QComboBox(body);
    m_source->setInsertPolicy(QComboBox::InsertAlphabetically);
    // It only names the source; the commands choose it.
    m_source->setEnabled(false);
    layout->addWidget(m_source);
    m_list = new CPropertyList(body);
    layout->addWidget(m_list, 1);
    setWidget(body);
    connect(m_list, &UI::PropertyTree::PropertyChanged, this, [this](UI::CVRKPProp* item) { OnPropertyChanged(item); });
}

CPropertyBar::~CPropertyBar() = default;

void CPropertyBar::SetSourceTitle(const QString& title, bool)
{
    // The box keeps one entry per title; only the selected one is ever shown or read.
    int index = m_source->findText(title);
    if (index < 0) {
        m_source->addItem(title);
        m_source->model()->sort(0);
        index = m_source->findText(title);
    }
    m_source->setCurrentIndex(index);
}

void CPropertyBar::SetPluginCallback(PluginChangeFn callback, std::uint64_t context)
{
    m_pluginCallback = callback;
    m_pluginContext = context;
}

void CPropertyBar::OnPropertyChanged(UI::CVRKPProp* property)
{
    const QString source = GetSourceTitle();
    if (source == QLatin1String(kKorvuPropertySource)) {
        if (OnSettingsPropertyChanged)
            OnSettingsPropertyChanged(property);
    } else if (source == QLatin1String(kAccessPropertySource)) {
        if (SendAccessPropertyChange)
            SendAccessPropertyChange(property);
    } else if (m_pluginCallback != nullptr) {
        m_pluginCallback(property, m_pluginContext);
    }
}

void CPropertyBar::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        // Only a floating pane closes; closing reports it out of the focus history.
        if (isFloating())
            close();
        return;
    }
    UI::CKORVUDockingControlBar::keyPressEvent(event);
}

bool OnAccessPropertyChanged(CPropertyBar& bar, std::uint32_t id, std::int32_t valueType, const std::string& text,
                             bool visible)
{
    if (bar.GetSourceTitle() != QLatin1String(kAccessPropertySource))
        return false;
    UI::CVRKPPropList& list = bar.GetList().GetList();
    UI::CVRKPProp* item = list.FindItemByID(id);
    if (item == nullptr)
        return false;
    UI::CPropertyValue value;
    switch (valueType) {
    case 0:
    case 2:
        value = UI::CPropertyValue::Int(Util::TextToInt(text));
        break;
    case 1:
        value = UI::CPropertyValue::Bool(text == "true");
        break;
    case 3:
        value = UI::CPropertyValue::Double(Util::TextToDouble(text));
        break;
    case static_cast<std::int32_t>(AccessItemKind::Time): {
        // The pane holds a time as seconds of the day; a time written badly shows empty, as
        // when the pane was filled.
        const std::optional<std::int32_t> seconds = ParseAccessPropertyTime(text);
        value = seconds ? UI::CPropertyValue::Int(*seconds) : UI::CPropertyValue::String(u"");
        break;
    }
    default:
        value = UI::CPropertyValue::String(Util::Utf8ToUtf16(text));
        break;
    }
    item->SetValue(value);
    item->Show(visible);
    list.AdjustLayout();
    return true;
}

}  // namespace VRK::KORV
