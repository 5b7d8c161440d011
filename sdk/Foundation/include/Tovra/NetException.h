// The network and TLS branches of the exception hierarchy. They live in Foundation so that
// the whole hierarchy is declared in one place; the Net and TLS modules throw them.
#pragma once

#include "Tovra/Exception.h"

namespace Tovra::Net {

TOVRA_DECLARE_EXCEPTION(NetException, IOException)
TOVRA_DECLARE_EXCEPTION(InvalidAddressException, NetException)
TOVRA_DECLARE_EXCEPTION(InvalidSocketException, NetException)
TOVRA_DECLARE_EXCEPTION(ConnectionAbortedException, NetException)
TOVRA_DECLARE_EXCEPTION(ConnectionResetException, NetException)
TOVRA_DECLARE_EXCEPTION(ConnectionRefusedException, NetException)
// The socket is no longer (or not yet) connected: ENOTCONN or WSAENOTCONN, whichever the platform says.
TOVRA_DECLARE_EXCEPTION(NotConnectedException, NetException)
TOVRA_DECLARE_EXCEPTION(DNSException, NetException)
TOVRA_DECLARE_EXCEPTION(HostNotFoundException, DNSException)
TOVRA_DECLARE_EXCEPTION(NoAddressFoundException, DNSException)
TOVRA_DECLARE_EXCEPTION(NoMessageException, NetException)
TOVRA_DECLARE_EXCEPTION(MessageException, NetException)
TOVRA_DECLARE_EXCEPTION(HTTPException, NetException)
TOVRA_DECLARE_EXCEPTION(NotAuthenticatedException, HTTPException)
TOVRA_DECLARE_EXCEPTION(WebSocketException, NetException)
TOVRA_DECLARE_EXCEPTION(SSLException, NetException)
TOVRA_DECLARE_EXCEPTION(CertificateException, SSLException)
TOVRA_DECLARE_EXCEPTION(SSLConnectionUnexpectedlyClosedException, SSLException)
TOVRA_DECLARE_EXCEPTION(InvalidCertificateException, CertificateException)
TOVRA_DECLARE_EXCEPTION(CertificateValidationException, CertificateException)
TOVRA_DECLARE_EXCEPTION(NoCertificateException, CertificateException)

} // namespace Tovra::Net
