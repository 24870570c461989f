#include "settings/settings_sheet.h"

#include <QApplication>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace VRK::Settings {

namespace {

constexpr int kNavigationWidth = 100;
constexpr int kPageIconSize = 32;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Groups of more than four check boxes lay them out in two columns.
int ColumnsFor(const std::vector<const SheetControl*>& members)
{
    int checks = 0;
    for (const SheetControl* c : members)
        checks += c->kind == SheetControlKind::CheckBox && !c->hidden ? 1 : 0;
    return checks > 4 ? 2 : 1;
}

}  // namespace

QIcon SettingsPageIcon(int page)
{
    QPixmap pixmap(kPageIconSize, kPageIconSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (page == 0) {
        // A gear: the general settings.
        const QPointF centre(16, 16);
        QPainterPath gear;
        for (int i = 0; i < 8; ++i) {
            QTransform t;
            t.translate(centre.x(), centre.y());
            t.rotate(i * 45.0);
            gear.addPolygon(t.map(QPolygonF(QRectF(-3, -15, 6, 8))));
        }
        gear.addEllipse(centre, 10, 10);
        p.setPen(QPen(QColor(40, 70, 120), 1));
        p.setBrush(QColor(70, 120, 190));
        p.drawPath(gear.simplified());
        p.setBrush(Qt::white);
        p.drawEllipse(centre, 4, 4);
    } else {
        // A monitor: the workstation.
        p.setPen(QPen(QColor(40, 60, 60), 1.5));
        p.setBrush(QColor(60, 150, 140));
        p.drawRoundedRect(QRectF(3, 4, 26, 18), 2, 2);
        p.setBrush(QColor(210, 240, 235));
        p.drawRect(QRectF(6, 7, 20, 12));
        p.setBrush(QColor(60, 150, 140));
        p.drawRect(QRectF(13, 22, 6, 4));
        p.drawRoundedRect(QRectF(8, 26, 16, 3), 1, 1);
    }
    return QIcon(pixmap);
}

SettingsSheetPage::SettingsSheetPage(const SheetPageForm& form, QWidget* parent) : QWidget(parent), m_form(form)
{
    setObjectName(Q(form.caption));
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(6, 6, 6, 6);
    QVBoxLayout* column[2] = {new QVBoxLayout, new QVBoxLayout};
    for (QVBoxLayout* c : column) {
        c->setSpacing(4);
        columns->addLayout(c, 1);
    }

    // A group's controls share one box in their column, placed where its first control is
    // (the hidden ones of a group, listed apart, join it too).
    struct Slot {
        int column;
        std::string group;
        std::vector<const SheetControl*> members;
    };
    std::vector<Slot> places;
    for (const SheetControl& control : form.controls) {
        const int col = control.column == 0 ? 0 : 1;
        auto found = std::find_if(places.begin(), places.end(), [&](const Slot& slot) {
            return !control.group.empty() && slot.group == control.group && slot.column == col;
        });
        if (found != places.end())
            found->members.push_back(&control);
        else
            places.push_back(Slot{col, control.group, {&control}});
    }
    for (const Slot& slot : places) {
        const SheetControl& first = *slot.members.front();
        QVBoxLayout* target = column[slot.column];
        const std::vector<const SheetControl*>& members = slot.members;
        QGridLayout* grid = new QGridLayout;
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(3);
        if (first.group.empty()) {
            grid->setContentsMargins(0, 0, 0, 0);
            target->addLayout(grid);
        } else {
            auto* box = new QGroupBox(Q(first.group), this);
            box->setObjectName(Q("group:" + first.group));
            box->setLayout(grid);
            target->addWidget(box);
        }
        const int cols = ColumnsFor(members);
        int row = 0;
        int col = 0;
        QButtonGroup* radios = nullptr;
        for (const SheetControl* c : members) {
            QWidget* widget = MakeControl(*c);
            if (c->kind == SheetControlKind::RadioButton) {
                if (radios == nullptr)
                    radios = new QButtonGroup(this);
                radios->addButton(static_cast<QRadioButton*>(widget));
            }
            if (c->kind == SheetControlKind::CheckBox || c->kind == SheetControlKind::RadioButton) {
                grid->addWidget(widget, row, col);
                if (++col == cols) {
                    col = 0;
                    ++row;
                }
                continue;
            }
            if (col != 0) {
                col = 0;
                ++row;
            }
            auto* line = new QHBoxLayout;
            line->setSpacing(6);
            auto* label = new QLabel(Q(c->label), this);
            label->setObjectName(c->labelId != 0 ? QString::number(c->labelId) : QStringLiteral("label%1").arg(c->id));
            label->setBuddy(widget);
            m_labels[c->id] = label;
            line->addWidget(label);
            line->addWidget(widget, 1);
            if (!c->unit.empty()) {
                auto* unit = new QLabel(Q(c->unit), this);
                m_units[c->id] = unit;
                line->addWidget(unit);
            }
            if (c->hidden) {
                label->hide();
                if (m_units.count(c->id) != 0)
                    m_units[c->id]->hide();
            }
            grid->addLayout(line, row++, 0, 1, cols);
        }
    }
    for (QVBoxLayout* c : column)
        c->addStretch(1);
}

QWidget* SettingsSheetPage::MakeControl(const SheetControl& control)
{
    QWidget* widget = nullptr;
    switch (control.kind) {
    case SheetControlKind::CheckBox: {
        auto* box = new QCheckBox(Q(control.caption), this);
        const int id = control.id;
        connect(box, &QCheckBox::clicked, this, [this, id] { emit checkBoxClicked(id); });
        widget = box;
        break;
    }
    case SheetControlKind::RadioButton:
        widget = new QRadioButton(Q(control.caption), this);
        break;
    case SheetControlKind::Edit: {
        auto* edit = new QLineEdit(this);
        if (control.digitsOnly)
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        widget = edit;
        break;
    }
    case SheetControlKind::DropList: {
        auto* list = new QComboBox(this);
        for (const std::string& item : control.items)
            list->addItem(Q(item));
        if (control.sorted)
            list->model()->sort(0);
        // Nothing is chosen until the user chooses.
        list->setCurrentIndex(-1);
        list->setMinimumContentsLength(12);
        widget = list;
        break;
    }
    }
    widget->setObjectName(QString::number(control.id));
    if (control.hidden)
        widget->hide();
    m_controls[control.id] = widget;
    return widget;
}

QWidget* SettingsSheetPage::Control(int id) const
{
    const auto found = m_controls.find(id);
    return found != m_controls.end() ? found->second : nullptr;
}

QLabel* SettingsSheetPage::LabelOf(int id) const
{
    const auto found = m_labels.find(id);
    return found != m_labels.end() ? found->second : nullptr;
}

QLabel* SettingsSheetPage::UnitOf(int id) const
{
    const auto found = m_units.find(id);
    return found != m_units.end() ? found->second : nullptr;
}

SettingsPropSheet::SettingsPropSheet(SettingsSheetServices services, QWidget* parent)
    : VRK::UI::CKORVUDialog(parent), m_model(std::move(services))
{
    setObjectName(QStringLiteral("SettingsPropSheet"));
    setWindowTitle(QString::fromLatin1(kSheetTitle));
    setWindowIcon(QApplication::windowIcon());

    m_workSpace = new SettingWorkSpace(this);
    m_common = new SettingCommon(this);
    connect(m_common, &SettingsSheetPage::checkBoxClicked, this,
            [this](int id) { m_model.OnCheckBoxClicked(id, m_common); });

    m_icons = new QListWidget(this);
    m_icons->setObjectName(QStringLiteral("PageIcons"));
    m_icons->setViewMode(QListView::IconMode);
    m_icons->setFlow(QListView::TopToBottom);
    m_icons->setMovement(QListView::Static);
    m_icons->setWrapping(false);
    m_icons->setIconSize(QSize(kPageIconSize, kPageIconSize));
    m_icons->setGridSize(QSize(kNavigationWidth - 8, 64));
    m_icons->setFixedWidth(kNavigationWidth);
    m_pages = new QStackedWidget(this);
    int index = 0;
    for (SettingsSheetPage* page :
         {static_cast<SettingsSheetPage*>(m_common), static_cast<SettingsSheetPage*>(m_workSpace)}) {
        auto* item = new QListWidgetItem(SettingsPageIcon(index++), Q(page->Form().caption), m_icons);
        item->setTextAlignment(Qt::AlignHCenter);
        m_pages->addWidget(page);
    }
    connect(m_icons, &QListWidget::currentRowChanged, m_pages, &QStackedWidget::setCurrentIndex);

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("1"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("2"));
    m_cancel->setAutoDefault(false);
    connect(m_ok, &QPushButton::clicked, this, &SettingsPropSheet::OnBnClickedOk);
    connect(m_cancel, &QPushButton::clicked, this, &SettingsPropSheet::OnBnClickedCancel);

    auto* body = new QHBoxLayout;
    body->addWidget(m_icons);
    body->addWidget(m_pages, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);
    SetActivePage(0);
}

SettingsPropSheet::~SettingsPropSheet() { m_model.OnDestroy(this); }

void SettingsPropSheet::SetActivePage(int index) { m_icons->setCurrentRow(index); }

void SettingsPropSheet::OnBnClickedOk()
{
    if (m_model.OnOk({[this] { return m_common->OnApply(); }, [this] { return m_workSpace->OnApply(); }}))
        accept();
}

void SettingsPropSheet::OnBnClickedCancel() { reject(); }

void SettingsPropSheet::OnActivate(bool active)
{
    if (active)
        m_model.OnSetFocus(this);
}

void SettingsPropSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        m_model.OnEscape(this);
    VRK::UI::CKORVUDialog::keyPressEvent(event);
}

// The sheet moves with a drag anywhere on its own surface.
void SettingsPropSheet::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    VRK::UI::CKORVUDialog::mousePressEvent(event);
}

void SettingsPropSheet::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - m_dragOffset);
        event->accept();
        return;
    }
    VRK::UI::CKORVUDialog::mouseMoveEvent(event);
}

void SettingsPropSheet::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragging = false;
    VRK::UI::CKORVUDialog::mouseReleaseEvent(event);
}

}  // namespace VRK::Settings
