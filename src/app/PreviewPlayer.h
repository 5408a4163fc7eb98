#pragma once
// Placeholder: the sample preview player (the tab control `TabsPreview`).
#include "formats/SampleRegistry.h"

#include <QTabWidget>

class PreviewPlayer : public QTabWidget {
    Q_OBJECT
public:
    explicit PreviewPlayer(const tarnwell::SampleRegistry& registry, QWidget* parent = nullptr);

private:
    const tarnwell::SampleRegistry& registry_;
};
