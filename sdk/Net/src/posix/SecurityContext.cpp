// POSIX: the proxy sign-in over GSSAPI: SPNEGO for Negotiate (Kerberos, and NTLM inside it where
// gss-ntlmssp is installed), gss-ntlmssp's mechanism for NTLM.
#include "SecurityContext.h"

#include "Tovra/Exception.h"
#include "Tovra/String.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace Tovra::Net {

namespace {

// The mechanisms by their object identifiers: SPNEGO (1.3.6.1.5.5.2) and Microsoft's NTLM
// security provider (1.3.6.1.4.1.311.2.2.10), which gss-ntlmssp registers.
unsigned char spnegoBytes[] = {0x2b, 0x06, 0x01, 0x05, 0x05, 0x02};
unsigned char ntlmBytes[] = {0x2b, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x02, 0x02, 0x0a};
gss_OID_desc spnegoOid = {sizeof(spnegoBytes), spnegoBytes};
gss_OID_desc ntlmOid = {sizeof(ntlmBytes), ntlmBytes};

std::string statusText(OM_uint32 status, int type, gss_OID mech)
{
    std::string text;
    OM_uint32 context = 0;
    do {
        OM_uint32 minor = 0;
        gss_buffer_desc message = GSS_C_EMPTY_BUFFER;
        if (gss_display_status(&minor, status, type, mech, &context, &message) != GSS_S_COMPLETE) break;
        if (!text.empty()) text += "; ";
        text.append(static_cast<const char*>(message.value), message.length);
        gss_release_buffer(&minor, &message);
    } while (context != 0);
    return text;
}

[[noreturn]] void fail(const std::string& what, OM_uint32 major, OM_uint32 minor, gss_OID mech)
{
    std::string text = statusText(major, GSS_C_GSS_CODE, mech);
    const std::string detail = minor ? statusText(minor, GSS_C_MECH_CODE, mech) : std::string();
    if (!detail.empty()) text += " (" + detail + ")";
    throw SystemException(what, text, int(major));
}

gss_name_t importName(const std::string& text, gss_OID type, gss_OID mech)
{
    gss_buffer_desc buffer{text.size(), const_cast<char*>(text.data())};
    gss_name_t name = GSS_C_NO_NAME;
    OM_uint32 minor = 0;
    OM_uint32 major = gss_import_name(&minor, &buffer, type, &name);
    if (GSS_ERROR(major)) fail("Cannot use the name for the proxy sign-in", major, minor, mech);
    return name;
}

} // namespace

struct SecurityContext::Impl {
    gss_OID mech = GSS_C_NO_OID;
    gss_name_t target = GSS_C_NO_NAME;
    gss_cred_id_t credentials = GSS_C_NO_CREDENTIAL;
    gss_ctx_id_t context = GSS_C_NO_CONTEXT;
    bool complete = false;

    ~Impl()
    {
        OM_uint32 minor = 0;
        if (context != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &context, GSS_C_NO_BUFFER);
        if (credentials != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &credentials);
        if (target != GSS_C_NO_NAME) gss_release_name(&minor, &target);
    }

    void acquire(const std::string& username, const std::string& password)
    {
        gss_name_t user = importName(username, GSS_C_NT_USER_NAME, mech);
        gss_OID_set_desc mechs{1, mech};
        // The library copies what it keeps; the caller's string is the only copy we hand over.
        gss_buffer_desc secret{password.size(), const_cast<char*>(password.data())};
        OM_uint32 minor = 0;
#if defined(__SANITIZE_ADDRESS__)
        // gss-ntlmssp sets up OpenSSL (MD4 for the password's hash) once, keeps it in its own
        // statics and never frees it; the mechanism glue unloads the plugin at exit, which leaves
        // that memory unreachable. Its release is the library's business, not a leak of ours.
        __lsan::ScopedDisabler libraryOwnState;
#endif
        OM_uint32 major = gss_acquire_cred_with_password(&minor, user, &secret, GSS_C_INDEFINITE, &mechs,
                                                         GSS_C_INITIATE, &credentials, nullptr, nullptr);
        OM_uint32 ignored = 0;
        gss_release_name(&ignored, &user);
        if (GSS_ERROR(major)) fail("Cannot use the proxy credentials", major, minor, mech);
    }
};

SecurityContext::SecurityContext(Mechanism mechanism, const std::string& targetHost, const std::string& username,
                                 const std::string& password)
    : _impl(std::make_unique<Impl>())
{
    _impl->mech = mechanism == Mechanism::Negotiate ? &spnegoOid : &ntlmOid;
    _impl->target = importName("HTTP@" + targetHost, GSS_C_NT_HOSTBASED_SERVICE, _impl->mech);
    if (!username.empty()) _impl->acquire(username, password);
}

SecurityContext::~SecurityContext() = default;

std::string SecurityContext::step(const std::string& input)
{
    gss_buffer_desc in{input.size(), const_cast<char*>(input.data())};
    gss_buffer_desc out = GSS_C_EMPTY_BUFFER;
    OM_uint32 minor = 0;
    OM_uint32 major = gss_init_sec_context(&minor, _impl->credentials, &_impl->context, _impl->target, _impl->mech,
                                           0, GSS_C_INDEFINITE, GSS_C_NO_CHANNEL_BINDINGS,
                                           input.empty() ? GSS_C_NO_BUFFER : &in, nullptr, &out, nullptr, nullptr);
    std::string token(static_cast<const char*>(out.value), out.length);
    OM_uint32 ignored = 0;
    gss_release_buffer(&ignored, &out);
    if (GSS_ERROR(major)) fail("The proxy sign-in failed", major, minor, _impl->mech);
    _impl->complete = major == GSS_S_COMPLETE;
    return token;
}

bool SecurityContext::complete() const
{
    return _impl->complete;
}

} // namespace Tovra::Net
