// Feeds arbitrary bytes to the response-head parser, once whole and once one byte per read.
// The parser may refuse input only with the network exceptions, must agree with itself on
// both deliveries, and must never accept a head beyond its limits.
#include "Tovra/HTTPResponse.h"
#include "Tovra/NetException.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <istream>
#include <sstream>
#include <streambuf>
#include <string>

using namespace Tovra;
using namespace Tovra::Net;

namespace {

class OneByteBuf : public std::streambuf {
public:
    explicit OneByteBuf(const std::string& text) : _text(text) {}

protected:
    int_type underflow() override
    {
        if (_pos >= _text.size()) return traits_type::eof();
        char* p = _text.data() + _pos++;
        setg(p, p, p + 1);
        return traits_type::to_int_type(*p);
    }

private:
    std::string _text;
    std::size_t _pos = 0;
};

std::string outcome(std::streambuf& buf)
{
    std::istream istr(&buf);
    HTTPResponse response;
    try {
        response.read(istr);
    } catch (const NetException& e) {
        return e.displayText();
    }
    if (response.getStatus() < 0 || response.getStatus() > 999) std::abort();
    if (response.getVersion().size() > std::size_t(HTTPResponse::MAX_VERSION_LENGTH)) std::abort();
    if (response.getReason().size() > std::size_t(HTTPResponse::MAX_REASON_LENGTH)) std::abort();
    if (response.size() > std::size_t(MessageHeader::DFL_FIELD_LIMIT)) std::abort();
    std::string out = std::to_string(response.getStatus()) + response.getReason();
    for (const auto& [name, value] : response) {
        if (name.size() > std::size_t(MessageHeader::MAX_NAME_LENGTH)) std::abort();
        out += name + "\n" + value + "\n";
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::stringbuf whole(text);
    OneByteBuf bytes(text);
    if (outcome(whole) != outcome(bytes)) std::abort();
    return 0;
}
