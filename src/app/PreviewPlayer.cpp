#include "app/PreviewPlayer.h"

PreviewPlayer::PreviewPlayer(const tarnwell::SampleRegistry& registry, QWidget* parent)
    : QTabWidget(parent)
    , registry_(registry)
{
    setObjectName("TabsPreview");
}
