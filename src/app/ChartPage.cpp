#include "app/ChartPage.h"

#include "app/PathText.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {
// Each notch of the wheel zooms by this factor.
constexpr double ZoomStep = 1.25;
} // namespace

ChartPage::ChartPage(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(4);

    lblChartInfo_ = new QLabel(this);
    lblChartInfo_->setObjectName(QStringLiteral("lblChartInfo"));
    lblChartInfo_->setText(QStringLiteral("The chart of the files written shows here after a conversion."));
    layout->addWidget(lblChartInfo_);

    scrollChart_ = new QScrollArea(this);
    scrollChart_->setObjectName(QStringLiteral("scrollChart"));
    scrollChart_->setWidgetResizable(false);
    scrollChart_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    imgChart_ = new QLabel;
    imgChart_->setObjectName(QStringLiteral("imgChart"));
    scrollChart_->setWidget(imgChart_);
    layout->addWidget(scrollChart_, 1);

    scrollChart_->viewport()->installEventFilter(this);
    connect(scrollChart_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ChartPage::applyAnchor);
}

void ChartPage::showChart(const QString& ojnPath)
{
    ojnPath_ = ojnPath;
    try {
        document_ = tarnwell::LoadChartDocument(tarnwell::app::PathText(ojnPath));
    } catch (const std::exception& error) {
        document_.reset();
        picture_ = QImage();
        imgChart_->clear();
        imgChart_->resize(0, 0);
        imgChart_->setToolTip(QString());
        lblChartInfo_->setText(QString::fromUtf8(error.what()));
        return;
    }
    anchorRow_ = -1;
    redraw();
}

tarnwell::ChartLayout ChartPage::layout() const
{
    return document_ ? tarnwell::LayoutChart(*document_, options_) : tarnwell::ChartLayout(0, 3, pixelsPerSecond());
}

void ChartPage::zoomTo(double pixelsPerSecond, int anchorY)
{
    if (!document_)
        return;
    const int row = std::clamp(anchorY, 0, scrollChart_->viewport()->height() - 1);
    // The picture lies at -scroll offset inside the viewport.
    anchorSeconds_ = layout().seconds(row - imgChart_->y());
    anchorRow_ = row;
    options_.pixelsPerSecond = std::clamp(pixelsPerSecond, MinPixelsPerSecond, MaxPixelsPerSecond);
    // A long chart reaches the picture's height limit first: zooming out
    // again starts from what is shown.
    options_.pixelsPerSecond = std::min(options_.pixelsPerSecond, layout().pixelsPerSecond());
    redraw();
}

void ChartPage::redraw()
{
    picture_ = tarnwell::DrawChartPicture(*document_, options_);
    imgChart_->setPixmap(QPixmap::fromImage(picture_));
    imgChart_->resize(picture_.size());
    // A title too long for the picture is elided there: the picture's
    // tooltip gives all of it.
    const QString title = tarnwell::ChartTitle(*document_);
    QString drawn = title;
    for (const tarnwell::ChartLabel& label : tarnwell::ChartLabels(*document_, options_))
        if (label.kind == tarnwell::ChartLabel::Kind::Title)
            drawn = label.text;
    imgChart_->setToolTip(drawn == title ? QString() : title);
    showInfo();
    applyAnchor();
}

void ChartPage::applyAnchor()
{
    if (!document_)
        return;
    QScrollBar* bar = scrollChart_->verticalScrollBar();
    if (anchorRow_ < 0)
        bar->setValue(bar->maximum());
    else
        bar->setValue(layout().y(anchorSeconds_) - anchorRow_);
}

void ChartPage::showInfo()
{
    QString text = QStringLiteral("%1, %2 pixels per second (mouse wheel: zoom)")
                       .arg(ojnPath_, QString::number(layout().pixelsPerSecond(), 'g', 4));
    if (!document_->notice.empty())
        text += QStringLiteral("\n") + QString::fromStdString(document_->notice);
    lblChartInfo_->setText(text);
}

bool ChartPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != scrollChart_->viewport() || !document_)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Wheel: {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const double notches = wheel->angleDelta().y() / 120.0;
        if (notches != 0)
            zoomTo(pixelsPerSecond() * std::pow(ZoomStep, notches), qRound(wheel->position().y()));
        return true;
    }
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            dragFrom_ = mouse->position().toPoint();
        return false;
    }
    case QEvent::MouseMove:
        if (dragFrom_) {
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            const QPoint moved = at - *dragFrom_;
            dragFrom_ = at;
            scrollChart_->horizontalScrollBar()->setValue(scrollChart_->horizontalScrollBar()->value() - moved.x());
            scrollChart_->verticalScrollBar()->setValue(scrollChart_->verticalScrollBar()->value() - moved.y());
            return true;
        }
        return false;
    case QEvent::MouseButtonRelease:
        dragFrom_.reset();
        return false;
    default:
        return QWidget::eventFilter(watched, event);
    }
}
