/*
 * Shows steps as grid rows whose progress cells are animated by one timer. A queued report reaches
 * AddStep, which flags the finished step and adds a row for the started one; the next OnTimer tick
 * moves running cells on by a frame and turns flagged ones into completed text. m_items owns the
 * cells by row id, while m_steps only points at those still ticking, so a step can leave m_steps
 * without its cell going. Painting runs apart from this: the delegate finds the cell by row id and
 * the cell draws itself.
 */
#include "app/events/startup_info_page.h"

#include <QHeaderView>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "ui/posted_call.h"

namespace VRK::KORV {
namespace {

constexpr int kAnimationFrames = 18;

// One frame of the strip: a grey ring with a blue arc a twentieth-turn further each frame.
QPixmap DrawFrame(int frame)
{
    QPixmap pixmap(CAnimationItem::kImageSize, CAnimationItem::kImageSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring(2.5, 2.5, 11, 11);
    painter.setPen(QPen(QColor(0xD0, 0xD0, 0xD0), 2.5));
    painter.drawEllipse(ring);
    painter.setPen(QPen(QColor(0x1E, 0x6F, 0xD9), 2.5, Qt::SolidLine, Qt::RoundCap));
    const int step = 360 / kAnimationFrames;
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock, so 90 is the top
    // and the negative span runs clockwise. Frame 3 starts at 90 - 60 = 30 degrees.
    painter.drawArc(ring, (90 - frame * step) * 16, -100 * 16);
    return pixmap;
}

}  // namespace

// ---- CAnimationItem -------------------------------------------------------------------------

CAnimationItem::CAnimationItem(int rowId) : m_rowId(rowId), m_value(QString::fromLatin1(kProcessingText)) {}

const std::vector<QPixmap>& CAnimationItem::Frames()
{
    // Built on the first call and then shared by the cells. A QPixmap needs the application
    // object, so nothing may ask for the frames before that exists.
    static const std::vector<QPixmap> frames = [] {
        std::vector<QPixmap> out;
        for (int i = 0; i < kAnimationFrames; ++i)
            out.push_back(DrawFrame(i));
        return out;
    }();
    return frames;
}

void CAnimationItem::NextFrame()
{
    // The index starts at -1, so a new row has no picture until its first tick makes it 0; after
    // 17 it wraps to 0.
    if (m_frameIndex < 0 || m_frameIndex >= ImageCount() - 1)
        m_frameIndex = 0;
    else
        ++m_frameIndex;
}

QRect CAnimationItem::ImageRect(const QRect& cell, const DrawContext& context, const QFontMetrics& metrics) const
{
    if (m_frameIndex < 0)
        return {};
    const double s = context.scale;
    const int imageSize = s == 1.0 ? kImageSize : static_cast<int>(std::ceil(kImageSize * s));
    const int reserved = imageSize + 2 * static_cast<int>(std::lround(context.imageMargin * s));
    const int textMargin = static_cast<int>(std::lround(context.textMargin * s));
    QRect imageArea = cell;
    if (!m_value.isEmpty() && cell.width() - reserved >= kMinimumTextWidth) {
        const QRect textArea = cell.adjusted(textMargin, 0, -textMargin, 0);
        // The picture follows the text, up to a limit that keeps its room free. At scale 1, for a
        // cell of 0 to 119 and text 70 wide, right is min(95, 74) = 74, and the picture is centred
        // in 75 to 119.
        const int right = std::min(textArea.right() - reserved, textArea.left() + metrics.horizontalAdvance(m_value));
        imageArea.setLeft(right + 1);
    }
    // At other scales the frame is stretched, each half rounded down.
    const int half = imageSize / 2;
    const QPoint centre = imageArea.center();
    // QRect::center() rounds down for an even width, hence the + 1: a 20 wide area from 0 has
    // centre 9, and 9 - 8 + 1 = 2 leaves 2 pixels on both sides.
    return QRect(centre.x() - half + 1, centre.y() - half + 1, imageSize, imageSize);
}

void CAnimationItem::OnDrawValue(QPainter& painter, const QRect& cell, const DrawContext& context) const
{
    // These sizes and the width test below repeat those in ImageRect; change both together, or
    // text and picture may overlap.
    const double s = context.scale;
    const int imageSize = s == 1.0 ? kImageSize : static_cast<int>(std::ceil(kImageSize * s));
    const int reserved = imageSize + 2 * static_cast<int>(std::lround(context.imageMargin * s));
    const int textMargin = static_cast<int>(std::lround(context.textMargin * s));
    if (context.backColor.isValid())
        painter.fillRect(cell, context.backColor);
    if (!m_value.isEmpty() && cell.width() - reserved >= kMinimumTextWidth) {
        const QRect textArea = cell.adjusted(textMargin, 0, -textMargin, 0);
        const QFontMetrics metrics = painter.fontMetrics();
        const int right = std::min(textArea.right() - reserved, textArea.left() + metrics.horizontalAdvance(m_value));
        // kMinimumTextWidth is not scaled, so the width can fall below zero: at scale 2 a cell 51
        // wide from 0 has its text start at 8 and right at 2, giving -5, which becomes 0.
        const QRect textRect(textArea.left(), textArea.top(), std::max(0, right - textArea.left() + 1),
                             textArea.height());
        const QPen old = painter.pen();
        if (context.textColor.isValid())
            painter.setPen(context.textColor);
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         metrics.elidedText(m_value, Qt::ElideRight, textRect.width()));
        painter.setPen(old);
    }
    const QRect image = ImageRect(cell, context, painter.fontMetrics());
    // Also the guard for the index below: without a frame m_frameIndex is -1 and ImageRect is
    // empty.
    if (image.isEmpty())
        return;
    const QPixmap& frame = Frames()[static_cast<std::size_t>(m_frameIndex)];
    if (s == 1.0)
        painter.drawPixmap(image.topLeft(), frame);
    else
        painter.drawPixmap(image, frame);
}

// ---- CAnimationItemDelegate ---------------------------------------------------------------

CAnimationItemDelegate::CAnimationItemDelegate(CStartUpInfoPageGrid& grid) : QStyledItemDelegate(&grid), m_grid(grid) {}

void CAnimationItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    // The view's index counts rows as the proxy orders them, so it is mapped back before the model
    // is asked for the row.
    const QModelIndex source = m_grid.GetSortProxy()->mapToSource(index);
    const VRK::UI::CVRKPGridRow* row = m_grid.GetGridModel()->GetRow(source.row());
    CAnimationItem* item = row != nullptr ? m_grid.ItemOfRow(row->GetId()) : nullptr;
    if (item == nullptr) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    painter->save();
    // Set before drawing, because OnDrawValue measures and elides the text with the painter's
    // font.
    painter->setFont(option.font);
    item->OnDrawValue(*painter, option.rect, m_grid.DrawContextFor(option));
    painter->restore();
}

// ---- CStartUpInfoPageGrid -----------------------------------------------------------------

CStartUpInfoPageGrid::CStartUpInfoPageGrid(QWidget* parent, std::chrono::milliseconds timerPeriod)
    : CKORVUGridCtrl(parent)
{
    setObjectName(QStringLiteral("CStartUpInfoPageGrid"));
    // A read-only, headed list with a whole-row look.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setShowGrid(false);
    verticalHeader()->setVisible(true);
    verticalHeader()->setDefaultSectionSize(20);
    verticalHeader()->setMinimumWidth(9);
    EnableHeaderSort(false);
    LoadMultipleSort(1);
    InsertProfileColumn("colMessage", 0, u"Message", 200, 0, 1, 0, 0, -1, 0);
    InsertProfileColumn("colProcessImage", 1, u"Progress", 120, 1, 1, 0, 0, -1, 0);
    ApplyColumnOrder();
    setItemDelegateForColumn(1, new CAnimationItemDelegate(*this));
    AdjustLayout();
    m_timer.setInterval(timerPeriod);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(kStartupTimerId); });
    m_timer.start();
}

CStartUpInfoPageGrid::~CStartUpInfoPageGrid() { m_timer.stop(); }

CAnimationItem::DrawContext CStartUpInfoPageGrid::DrawContextFor(const QStyleOptionViewItem& option) const
{
    CAnimationItem::DrawContext context;
    context.scale = logicalDpiX() / 96.0;
    const bool selected = option.state & QStyle::State_Selected;
    context.backColor = selected ? option.palette.color(QPalette::Highlight) : option.palette.color(QPalette::Base);
    context.textColor =
        selected ? option.palette.color(QPalette::HighlightedText) : option.palette.color(QPalette::Text);
    return context;
}

void CStartUpInfoPageGrid::OnStartupProgress(const std::string& started, const std::string& finished)
{
    AddStep(started, finished);
}

void CStartUpInfoPageGrid::AddStep(const std::string& started, const std::string& finished)
{
    // Only flagged here: the step stays in m_steps until the next tick writes its completed text.
    if (const auto done = m_steps.find(finished); !finished.empty() && done != m_steps.end())
        done->second->SetCompleted();
    // A name still in m_steps gets no second row, which includes one that is flagged but not yet
    // removed by a tick.
    if (started.empty() || m_steps.count(started) != 0)
        return;
    if (m_statusText)
        m_statusText(started);
    VRK::UI::CVRKPGridRow* row = AddRow();
    if (row == nullptr)
        return;
    row->EnsureColumns(GetColumnCount());
    row->GetItem(0)->SetText(QString::fromStdString(started));
    auto item = std::make_unique<CAnimationItem>(row->GetId());
    row->GetItem(1)->SetText(item->Value());
    // m_steps keeps this plain pointer while m_items takes the cell. It stays valid because
    // m_items drops no entry, given that row ids are not reused: a repeated id would replace the
    // cell.
    CAnimationItem* raw = item.get();
    m_items[row->GetId()] = std::move(item);
    RowChanged(row);
    AdjustLayout();
    EnsureVisible(row->GetId(), false);
    m_steps[started] = raw;
}

void CStartUpInfoPageGrid::OnTimer(int timerId)
{
    if (timerId != kStartupTimerId)
        return;
    for (auto it = m_steps.begin(); it != m_steps.end();) {
        CAnimationItem* item = it->second;
        const int position = GetGridModel()->FindRowById(item->RowId());
        VRK::UI::CVRKPGridRow* row = GetGridModel()->GetRow(position);
        if (item->IsCompleted()) {
            item->StopAnimation();
            item->SetValue(QString::fromLatin1(kCompletedText));
            if (row != nullptr)
                row->GetItem(1)->SetText(item->Value());
            // Erases only the pointer; the cell stays in m_items, so the row keeps drawing its
            // completed text without a picture.
            it = m_steps.erase(it);
        } else {
            item->NextFrame();
            ++it;
        }
        if (row != nullptr)
            GetGridModel()->RowChanged(position);
    }
}

std::vector<std::string> CStartUpInfoPageGrid::RunningSteps() const
{
    // In name order, as the map sorts; a finished step is listed until the tick that removes it.
    std::vector<std::string> out;
    for (const auto& [step, item] : m_steps)
        out.push_back(step);
    return out;
}

CAnimationItem* CStartUpInfoPageGrid::ItemOfRow(int rowId) const
{
    const auto it = m_items.find(rowId);
    return it == m_items.end() ? nullptr : it->second.get();
}

CAnimationItem* CStartUpInfoPageGrid::ItemOfStep(const std::string& step) const
{
    const auto it = m_steps.find(step);
    return it == m_steps.end() ? nullptr : it->second;
}

// ---- CDlgStartUpInfoPage ------------------------------------------------------------------

CDlgStartUpInfoPage::CDlgStartUpInfoPage(QWidget* parent, std::chrono::milliseconds timerPeriod) : CKORVUDialog(parent)
{
    setObjectName(QStringLiteral("CDlgStartUpInfoPage"));
    setWindowTitle(QStringLiteral("Startup Process"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_grid = new CStartUpInfoPageGrid(this, timerPeriod);
    layout->addWidget(m_grid);
    resize(340, 205);
}

CDlgStartUpInfoPage::~CDlgStartUpInfoPage() = default;

// ---- CStartupProgressPoster ---------------------------------------------------------------

void CStartupProgressPoster::StartupProgress(std::string started, std::string finished)
{
    // The strings move into the call, so it does not depend on the caller's. m_grid is checked
    // when the call runs, not when it is posted: a grid destroyed in between reads as null through
    // QPointer and the report is counted as dropped.
    VRK::UI::PostCall(this, [this, started = std::move(started), finished = std::move(finished)] {
        if (m_grid)
            m_grid->OnStartupProgress(started, finished);
        else
            ++m_dropped;
    });
}

}  // namespace VRK::KORV
