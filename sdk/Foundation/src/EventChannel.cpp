/*
 * Turns each logged message into a messageLogged event, with this channel as the sender.
 */
#include "Tovra/EventChannel.h"

namespace Tovra {

void EventChannel::log(const Message& msg) { messageLogged.notify(this, msg); }

} // namespace Tovra
