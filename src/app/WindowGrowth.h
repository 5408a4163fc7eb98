#pragma once
// How much larger than its smallest (starting) size the window is now. The
// parts that take the room (the log, the sample list, the key-mapping board,
// the chart view) grow by it; everything else keeps its starting place.
#include <QSize>
#include <QWidget>

namespace tarnwell::app {

inline QSize windowGrowth(const QWidget* widget)
{
    const QWidget* window = widget->window();
    if (window == widget || window->minimumSize().isEmpty())
        return {0, 0};
    return (window->size() - window->minimumSize()).expandedTo(QSize(0, 0));
}

} // namespace tarnwell::app
