#pragma once
// Placeholder: the key mapping editor page (the "Key Mapping" tab).
#include "formats/KeyMap.h"

#include <QWidget>

class KeyMappingPage : public QWidget {
    Q_OBJECT
public:
    explicit KeyMappingPage(tarnwell::KeyMap& keyMap, QWidget* parent = nullptr);

private:
    tarnwell::KeyMap& keyMap_;
};
