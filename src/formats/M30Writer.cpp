#include "formats/M30Writer.h"

#include "core/Error.h"

namespace tarnwell {

// Placeholder until the container writer lands.
void WriteM30(const std::string&, const std::string&, int, const SampleRegistry&,
              const std::function<void()>&)
{
    throw Error("The OJM writer is not built yet.");
}

} // namespace tarnwell
