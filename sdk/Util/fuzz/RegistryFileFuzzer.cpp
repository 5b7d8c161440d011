// Feeds arbitrary bytes to the reader of the .reg files that hold the registry on Linux. Text
// that reads must write back to text that reads to the same keys and values, and writes the
// same again; anything else may fail only as a damaged file.
#include "../src/posix/RegistryDocument.h"
#include "Tovra/Exception.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace Tovra;
using namespace Tovra::Util;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    RegistryDocument doc;
    try {
        doc = RegistryDocument::parse(text, "HKEY_CURRENT_USER", "fuzz.reg");
    } catch (const DataFormatException&) {
        return 0;
    }
    const std::string written = doc.text("HKEY_CURRENT_USER");
    const RegistryDocument again = RegistryDocument::parse(written, "HKEY_CURRENT_USER", "written.reg");
    if (again.text("HKEY_CURRENT_USER") != written) std::abort();
    return 0;
}
