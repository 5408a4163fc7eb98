#include "app/SamplesBoxView.h"

#include "app/SamplesModel.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

constexpr int IdWidth = 35;
constexpr int FileWidth = 151;
constexpr int FileMinimum = 40;
constexpr int TypeWidth = 43;
constexpr int TypeMinimum = 43;
constexpr int RowHeight = 17;

// Fills a marked row's cells before the normal drawing, which then adds the
// text and, on the selected row, the highlight.
class MarkDelegate : public QStyledItemDelegate {
public:
    explicit MarkDelegate(SamplesBoxView* view)
        : QStyledItemDelegate(view)
        , view_(view)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QColor mark = view_->rowMark(index.row());
        if (mark.isValid())
            painter->fillRect(option.rect, mark);
        QStyledItemDelegate::paint(painter, option, index);
    }

private:
    SamplesBoxView* view_;
};

} // namespace

SamplesBoxView::SamplesBoxView(QWidget* parent)
    : QTableView(parent)
{
    setObjectName(QStringLiteral("SamplesBox"));
    setItemDelegate(new MarkDelegate(this));
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    // A long name keeps its start and its end; the tooltip shows all of it.
    setTextElideMode(Qt::ElideMiddle);
    setCornerButtonEnabled(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    // Fixed row heights: nothing ever measures the 999 rows' contents.
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(RowHeight);
    verticalHeader()->setMinimumSectionSize(RowHeight);

    QHeaderView* columns = horizontalHeader();
    columns->setHighlightSections(false);
    columns->setSectionsClickable(false);
    columns->setStretchLastSection(false);
    columns->setMinimumSectionSize(IdWidth);
    connect(columns, &QHeaderView::sectionResized, this, &SamplesBoxView::keepColumnMinimum);
}

void SamplesBoxView::setModel(QAbstractItemModel* model)
{
    QTableView::setModel(model);
    QHeaderView* columns = horizontalHeader();
    columns->setSectionResizeMode(SamplesModel::ColumnId, QHeaderView::Fixed);
    columns->resizeSection(SamplesModel::ColumnId, IdWidth);
    columns->resizeSection(SamplesModel::ColumnFile, FileWidth);
    columns->resizeSection(SamplesModel::ColumnType, TypeWidth);
}

void SamplesBoxView::keepColumnMinimum(int column, int, int newSize)
{
    // The header knows only one minimum for all sections (the fixed ID
    // column's); File and Type have larger ones.
    const int minimum = column == SamplesModel::ColumnFile ? FileMinimum
                        : column == SamplesModel::ColumnType ? TypeMinimum
                                                             : IdWidth;
    if (newSize < minimum)
        horizontalHeader()->resizeSection(column, minimum);
}

QColor SamplesBoxView::rowMark(int row) const
{
    if (!markProvider_)
        return {};
    if (painting_) {
        const auto found = paintMarks_.find(row);
        if (found != paintMarks_.end())
            return found->second;
    }
    ++markQueries_;
    QColor mark = markProvider_(row);
    if (painting_)
        paintMarks_.emplace(row, mark);
    return mark;
}

int SamplesBoxView::selectedRow() const
{
    if (!selectionModel())
        return -1;
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.size() == 1 ? rows.front().row() : -1;
}

void SamplesBoxView::paintEvent(QPaintEvent* event)
{
    // The marks are kept for this paint only: the next one asks the disk again.
    paintMarks_.clear();
    painting_ = true;
    auto* samples = qobject_cast<SamplesModel*>(model());
    if (samples)
        samples->beginPaint();
    QTableView::paintEvent(event);
    if (samples)
        samples->endPaint();
    painting_ = false;
    paintMarks_.clear();
}

void SamplesBoxView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit listDoubleClicked();
}
