// The implementation of a listening TCP socket.
#pragma once

#include "Tovra/SocketImpl.h"

namespace Tovra::Net {

class ServerSocketImpl : public SocketImpl {
public:
    ServerSocketImpl();

protected:
    ~ServerSocketImpl() override;
};

} // namespace Tovra::Net
