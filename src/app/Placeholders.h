#pragma once
// The pictures shown in the picture boxes while no picture is chosen, drawn
// by the program itself.
#include <QPixmap>

namespace tarnwell::app {

QPixmap noImagePlaceholder();      // 80 x 80: the words NO IMAGE on blue
QPixmap loadingArtPlaceholder();   // 400 x 300: a sample loading screen

} // namespace tarnwell::app
