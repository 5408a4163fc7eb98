#pragma once
#include "formats/SampleRegistry.h"

#include <functional>
#include <string>

namespace tarnwell {

// Writes <outputFolder>/o2ma<songIdText>.ojm: every registered, existing,
// valid Ogg Vorbis sample of `samples`, in registry order, scrambled when
// scrambleIndex is not 0. Throws tarnwell::Error on failure; an earlier file
// of that name is then left untouched. `onSamplePacked` is called after each
// packed sample.
void WriteM30(const std::string& outputFolder, const std::string& songIdText, int scrambleIndex,
              const SampleRegistry& samples, const std::function<void()>& onSamplePacked = {});

} // namespace tarnwell
