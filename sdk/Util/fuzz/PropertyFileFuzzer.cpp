// Feeds arbitrary bytes to the property-text reader, then reads every key back with expansion.
// Property text never fails to parse; expansion may only fail with the configuration errors.
#include "Tovra/Exception.h"
#include "Tovra/Util/PropertyFileConfiguration.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>

using namespace Tovra;
using namespace Tovra::Util;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    AutoPtr<PropertyFileConfiguration> config(new PropertyFileConfiguration(in));
    std::function<void(const std::string&, int)> walk = [&](const std::string& key, int depth) {
        if (depth > 8) return;
        for (const std::string& name : config->keys(key)) {
            const std::string full = key.empty() ? name : key + "." + name;
            try {
                if (config->has(full)) (void)config->getString(full);
            } catch (const DataException&) {
                // Circular references are reported, never followed forever.
            }
            walk(full, depth + 1);
        }
    };
    walk("", 0);
    return 0;
}
