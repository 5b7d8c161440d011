#include "Tovra/Socket.h"

#include "Tovra/Exception.h"
#include "Tovra/StreamSocketImpl.h"

namespace Tovra::Net {

Socket::Socket() : _pImpl(new StreamSocketImpl) {}

Socket::Socket(SocketImpl* pImpl) : _pImpl(pImpl, true)
{
    tovra_assert(_pImpl);
}

Socket::~Socket() = default;

void Socket::throwIncompatible() { throw InvalidArgumentException("Cannot assign incompatible socket"); }

} // namespace Tovra::Net
