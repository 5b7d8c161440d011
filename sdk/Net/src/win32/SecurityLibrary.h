// Windows: the SSPI function table of the system's security library (Schannel in NetSSL, Negotiate
// and NTLM for the proxy sign-in here), and the system headers they need, in the order they must
// come.
#pragma once

#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>
#include <schannel.h>
#include <security.h>
#include <sspi.h>

namespace Tovra::Net::SecurityLibrary {

// The table every SSPI call of the engine goes through. The library is loaded on the first call
// (from any thread; concurrent first calls load it once) and stays loaded for the process's life.
// SystemException "Cannot determine OS version", "Cannot determine which security DLL to use" or
// "Failed to load security DLL"; a failed load is tried again on the next call.
const SecurityFunctionTableW& functions();

} // namespace Tovra::Net::SecurityLibrary
