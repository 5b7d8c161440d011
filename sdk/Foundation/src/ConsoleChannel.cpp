/*
 * Writes each message's text and a newline to std::clog. One process-wide mutex keeps lines from
 * different ConsoleChannel instances from mixing.
 */
#include "Tovra/ConsoleChannel.h"

#include "Tovra/Mutex.h"

#include <iostream>

namespace Tovra {

namespace {
FastMutex& consoleMutex()
{
    static FastMutex mutex;
    return mutex;
}
} // namespace

void ConsoleChannel::log(const Message& msg)
{
    ScopedLock<FastMutex> lock(consoleMutex());
    std::clog << msg.getText() << std::endl;
}

} // namespace Tovra
