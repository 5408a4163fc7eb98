#include "formats/SampleRegistry.h"

#include "core/Error.h"
#include "core/PathLookup.h"

namespace tarnwell {

namespace {

std::string upperCased(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return result;
}

// "1" to "999" -> the slot; anything else -> 0.
int slotOfKey(const std::string& key)
{
    if (key.empty() || key.size() > 3 || key[0] == '0')
        return 0;
    int slot = 0;
    for (char c : key) {
        if (c < '0' || c > '9')
            return 0;
        slot = slot * 10 + (c - '0');
    }
    return slot;
}

} // namespace

void TSample::setPath(const std::string& fullPath)
{
    path = fullPath;
    const std::string_view fileName = FileNamePart(path);
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos) {
        name = std::string(fileName);
        type.clear();
        return;
    }
    name = std::string(fileName.substr(0, dot));
    const std::string_view extension = fileName.substr(dot);
    type = upperCased(extension.size() > 3 ? extension.substr(extension.size() - 3) : extension);
}

const TSample* SampleRegistry::find(const std::string& key) const
{
    return findSlot(slotOfKey(key));
}

const TSample* SampleRegistry::findSlot(int slot) const
{
    if (!isSlot(slot))
        return nullptr;
    const int position = position_[static_cast<std::size_t>(slot)];
    return position < 0 ? nullptr : &entries_[static_cast<std::size_t>(position)];
}

void SampleRegistry::registerSample(int slot, const std::string& path)
{
    if (!isSlot(slot))
        throw Error("Sample slot " + std::to_string(slot) + " is not between 1 and 999.");
    int& position = position_[static_cast<std::size_t>(slot)];
    if (position < 0) {
        entries_.emplace_back();
        position = static_cast<int>(entries_.size()) - 1;
    }
    TSample& sample = entries_[static_cast<std::size_t>(position)];
    sample.id = slot;
    sample.setPath(path);
    notify(slot);
}

void SampleRegistry::remove(int slot)
{
    if (!isSlot(slot))
        return;
    const int position = position_[static_cast<std::size_t>(slot)];
    if (position < 0)
        return;
    entries_.erase(entries_.begin() + position);
    position_[static_cast<std::size_t>(slot)] = -1;
    for (std::size_t i = static_cast<std::size_t>(position); i < entries_.size(); ++i)
        position_[static_cast<std::size_t>(entries_[i].id)] = static_cast<int>(i);
    notify(slot);
}

int SampleRegistry::firstFreeSlot() const
{
    for (int slot = 1; slot <= SlotCount; ++slot)
        if (position_[static_cast<std::size_t>(slot)] < 0)
            return slot;
    return 0;
}

void SampleRegistry::notify(int slot) const
{
    if (listener_)
        listener_(slot);
}

} // namespace tarnwell
