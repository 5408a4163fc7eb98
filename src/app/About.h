#pragma once
// The About box's text: the program's name and version (core/Product.h) and
// every library it uses, with the version each one reports while running.
#include <QString>
#include <QStringList>

namespace tarnwell::app {

// One line per library: "Qt 6.4.2 (LGPLv3)", ... in the order Qt, libvorbis,
// FFmpeg, libarchive, uchardet.
QStringList LibraryLines();
// The whole text of the About box.
QString AboutText();

} // namespace tarnwell::app
