// Feeds arbitrary bytes to the URI parser as a tunnel link, then builds the server URI from the
// link's authority as the tunnel does. Parsing may only fail with URISyntaxException; a URI that parses must
// read back from its own text with the same components.
#include "Tovra/Exception.h"
#include "Tovra/URI.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace Tovra;

namespace {

bool sameComponents(const URI& a, const URI& b)
{
    return a.getScheme() == b.getScheme() && a.getUserInfo() == b.getUserInfo() && a.getHost() == b.getHost() &&
           a.getPort() == b.getPort() && a.getPath() == b.getPath() && a.getRawQuery() == b.getRawQuery() &&
           a.getFragment() == b.getFragment();
}

void exercise(const URI& uri)
{
    if (!sameComponents(uri, URI(uri.toString()))) __builtin_trap();
    (void)uri.getPathAndQuery();
    try {
        (void)uri.getQueryParameters();
    } catch (const URISyntaxException&) {
        // A bad escape in the query is reported when the parameters are read.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const URI link(text);
        exercise(link);
        exercise(URI("https", link.getAuthority(), "/"));
    } catch (const URISyntaxException&) {
    }
    return 0;
}
