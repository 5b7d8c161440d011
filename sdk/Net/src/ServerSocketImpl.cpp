#include "Tovra/ServerSocketImpl.h"

namespace Tovra::Net {

ServerSocketImpl::ServerSocketImpl() = default;

ServerSocketImpl::~ServerSocketImpl() = default;

} // namespace Tovra::Net
