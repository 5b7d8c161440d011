/*
 * Maps the --fault text to a RelayFault, taking a status code from the "status:NNN" form.
 */
#include "PorthaulTool/Relay.h"
#include "Tovra/Exception.h"
#include "Tovra/NumberParser.h"

#include <map>

namespace PorthaulTool {

void parseFault(const std::string& text, RelayFault& fault, int& status)
{
    static const std::map<std::string, RelayFault> NAMES = {
        {"no-subprotocol", RelayFault::NO_SUBPROTOCOL}, {"subprotocol-case", RelayFault::SUBPROTOCOL_CASE},
        {"big-frame", RelayFault::BIG_FRAME},           {"ping", RelayFault::PING},
        {"no-pong", RelayFault::NO_PONG},               {"stall-mid-frame", RelayFault::STALL_MID_FRAME},
        {"close-first", RelayFault::CLOSE_FIRST},       {"empty-frame", RelayFault::EMPTY_FRAME},
        {"data-with-101", RelayFault::DATA_WITH_101},   {"tls-stall", RelayFault::TLS_STALL},
    };
    static const std::string STATUS_PREFIX = "status:";
    // Named faults leave status untouched; only the status form writes it.
    if (const auto it = NAMES.find(text); it != NAMES.end()) {
        fault = it->second;
        return;
    }
    unsigned value = 0;
    // "status:503" sets STATUS and 503, while "status:99" or "status:1000" fall through to the
    // exception.
    if (text.compare(0, STATUS_PREFIX.size(), STATUS_PREFIX) == 0 &&
        Tovra::NumberParser::tryParseUnsigned(text.substr(STATUS_PREFIX.size()), value, '\0') && value >= 100 &&
        value <= 999) {
        fault = RelayFault::STATUS;
        status = int(value);
        return;
    }
    // When the text matches nothing, both outputs are left as they were.
    throw Tovra::InvalidArgumentException("Unknown fault", text);
}

} // namespace PorthaulTool
