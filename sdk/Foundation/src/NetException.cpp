/*
 * Declares the network exception classes, each line giving a class, the class it builds on, and
 * its text. NetException is placed under IOException, so handlers for I/O errors also see network
 * ones. DNS, HTTP and SSL failures are grouped under their own bases.
 */
#include "Tovra/NetException.h"

namespace Tovra::Net {

TOVRA_IMPLEMENT_EXCEPTION(NetException, IOException, "Net Exception")
TOVRA_IMPLEMENT_EXCEPTION(InvalidAddressException, NetException, "Invalid address")
TOVRA_IMPLEMENT_EXCEPTION(InvalidSocketException, NetException, "Invalid socket")
TOVRA_IMPLEMENT_EXCEPTION(ConnectionAbortedException, NetException, "Software caused connection abort")
TOVRA_IMPLEMENT_EXCEPTION(ConnectionResetException, NetException, "Connection reset by peer")
TOVRA_IMPLEMENT_EXCEPTION(ConnectionRefusedException, NetException, "Connection refused")
// Named as the plain network exception it was before it had a class of its own, so that logged texts stay the same.
TOVRA_IMPLEMENT_EXCEPTION(NotConnectedException, NetException, "Net Exception")
TOVRA_IMPLEMENT_EXCEPTION(DNSException, NetException, "DNS error")
TOVRA_IMPLEMENT_EXCEPTION(HostNotFoundException, DNSException, "Host not found")
TOVRA_IMPLEMENT_EXCEPTION(NoAddressFoundException, DNSException, "No address found")
TOVRA_IMPLEMENT_EXCEPTION(NoMessageException, NetException, "No message received")
TOVRA_IMPLEMENT_EXCEPTION(MessageException, NetException, "Malformed message")
TOVRA_IMPLEMENT_EXCEPTION(HTTPException, NetException, "HTTP Exception")
TOVRA_IMPLEMENT_EXCEPTION(NotAuthenticatedException, HTTPException, "No authentication information found")
TOVRA_IMPLEMENT_EXCEPTION(WebSocketException, NetException, "WebSocket Exception")
TOVRA_IMPLEMENT_EXCEPTION(SSLException, NetException, "SSL Exception")
TOVRA_IMPLEMENT_EXCEPTION(CertificateException, SSLException, "Certificate exception")
TOVRA_IMPLEMENT_EXCEPTION(SSLConnectionUnexpectedlyClosedException, SSLException, "SSL connection unexpectedly closed")
TOVRA_IMPLEMENT_EXCEPTION(InvalidCertificateException, CertificateException, "Invalid certficate")
TOVRA_IMPLEMENT_EXCEPTION(CertificateValidationException, CertificateException, "Certificate validation error")
TOVRA_IMPLEMENT_EXCEPTION(NoCertificateException, CertificateException, "No certificate")

} // namespace Tovra::Net
