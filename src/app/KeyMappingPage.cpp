#include "app/KeyMappingPage.h"

KeyMappingPage::KeyMappingPage(tarnwell::KeyMap& keyMap, QWidget* parent)
    : QWidget(parent)
    , keyMap_(keyMap)
{
}
