// One client-side sign-in of a connection-based HTTP scheme (Negotiate, NTLM) at a proxy,
// declared once: src/posix implements it over GSSAPI (Kerberos, and NTLM through gss-ntlmssp),
// src/win32 over SSPI. Both speak the raw tokens that go Base64-encoded into
// "Proxy-Authorization: <scheme> <token>".
//
// Without a user name the context signs in as whoever runs the program (a Kerberos ticket,
// Windows' logged-on user): single sign-on, no password typed. With one, it uses that name and
// password ("DOMAIN\user" or "user@REALM" as the mechanism takes them) and keeps no copy of the
// password past the constructor.
//
// One thread at a time. Errors are SystemException with the mechanism's own message and the
// native status as code; the text never holds a credential.
#pragma once

#include <memory>
#include <string>

namespace Tovra::Net {

class SecurityContext {
public:
    enum class Mechanism { Negotiate, NTLM };

    // targetHost: the proxy's host name; the service is "HTTP/<targetHost>" (Kerberos needs it
    // to find the proxy's key; NTLM ignores it).
    SecurityContext(Mechanism mechanism, const std::string& targetHost, const std::string& username,
                    const std::string& password);
    ~SecurityContext();
    SecurityContext(const SecurityContext&) = delete;
    SecurityContext& operator=(const SecurityContext&) = delete;

    // One leg: input is the proxy's last token (empty for the first leg). Returns the token to
    // send, which may be empty once the context is complete.
    std::string step(const std::string& input);
    // True once the mechanism needs no further token from the proxy.
    bool complete() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

} // namespace Tovra::Net
