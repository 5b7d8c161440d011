// Windows: the proxy sign-in over SSPI's Negotiate and NTLM packages.
#include "SecurityContext.h"
#include "SecurityLibrary.h"

#include "Tovra/Exception.h"
#include "Tovra/UnicodeConverter.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace Tovra::Net {

namespace {

// The largest token either package produces; SSPI reports it, this bounds our buffer if not.
constexpr unsigned long MAX_TOKEN = 48 * 1024;

// Always throws. The message is the system's text for the status with its hex code after it. When
// the system has no text, the message is the hex code alone. For example, a status of 42 with no
// system text gives "0x0000002A". The status also becomes the exception's numeric code.
[[noreturn]] void fail(const std::string& what, SECURITY_STATUS status)
{
    // The system's own text, without a trailing line break.
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // through the pointer argument, so &buffer is cast and passed. The result is the length in
    // characters, or 0 on failure.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, DWORD(status), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // On a failed lookup, buffer stays null and length is 0, so text is empty and the hex code is
    // used alone.
    std::wstring text(buffer ? buffer : L"", length);
    // The buffer came from the system's allocator, so it must go back through LocalFree once it
    // has been copied.
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    // Sixteen characters fit "0x", eight hex digits and the terminator.
    char code[16];
    std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(status));
    throw SystemException(what, text.empty() ? std::string(code) : UnicodeConverter::fromWide(text) + " (" + code + ")",
                          int(status));
}

// "DOMAIN\user" names its domain; "user@realm" and a bare name leave the domain to the package.
void splitDomain(const std::wstring& name, std::wstring& domain, std::wstring& user)
{
    // Only the first backslash splits. "CORP\alice" gives domain "CORP" and user "alice".
    // "alice@realm" has no backslash, so user takes the whole name and domain keeps whatever the
    // caller passed in.
    const auto slash = name.find(L'\\');
    if (slash == std::wstring::npos) {
        user = name;
        return;
    }
    domain = name.substr(0, slash);
    user = name.substr(slash + 1);
}

} // namespace

// Holds the SSPI handles. The have-flags record which handles were really obtained, so a
// half-built context releases only those.
struct SecurityContext::Impl {
    CredHandle credentials{};
    bool haveCredentials = false;
    CtxtHandle context{};
    bool haveContext = false;
    std::wstring target;
    // Size of the output buffer for each step. It starts at MAX_TOKEN and drops to the package's
    // own maximum when that is smaller.
    unsigned long maxToken = MAX_TOKEN;
    // Set by step when SSPI reports SEC_E_OK, meaning no further token is expected.
    bool complete = false;

    // Releases the context before the credentials it was built from.
    ~Impl()
    {
        const SecurityFunctionTableW& sspi = SecurityLibrary::functions();
        if (haveContext) sspi.DeleteSecurityContext(&context);
        if (haveCredentials) sspi.FreeCredentialsHandle(&credentials);
    }
};

// Resolves the package and the target name, then acquires outbound credentials. If acquiring
// fails, fail throws before haveCredentials is set, so Impl's destructor frees nothing.
SecurityContext::SecurityContext(Mechanism mechanism, const std::string& targetHost, const std::string& username,
                                 const std::string& password)
    : _impl(std::make_unique<Impl>())
{
    const SecurityFunctionTableW& sspi = SecurityLibrary::functions();
    // Every mechanism other than Negotiate selects NTLM.
    std::wstring package = mechanism == Mechanism::Negotiate ? L"Negotiate" : L"NTLM";
    // The target name the package authenticates against; host "proxy" gives "HTTP/proxy".
    _impl->target = L"HTTP/" + UnicodeConverter::toWide(targetHost);
    PSecPkgInfoW info = nullptr;
    // A failed query is not fatal; the MAX_TOKEN bound stays in force.
    if (sspi.QuerySecurityPackageInfoW(&package[0], &info) == SEC_E_OK && info) {
        // A package reporting 12000 gets a 12000-byte buffer. One reporting more than 49152 is
        // capped at 49152.
        _impl->maxToken = std::min<unsigned long>(info->cbMaxToken, MAX_TOKEN);
        sspi.FreeContextBuffer(info);
    }
    std::wstring domain, user, secret = UnicodeConverter::toWide(password);
    SEC_WINNT_AUTH_IDENTITY_W identity{};
    // With no username, the identity stays unused and a null pointer goes to
    // AcquireCredentialsHandleW, so the package uses the calling user's own logon credentials.
    if (!username.empty()) {
        splitDomain(UnicodeConverter::toWide(username), domain, user);
        identity.User = reinterpret_cast<unsigned short*>(&user[0]);
        identity.UserLength = unsigned(user.size());
        // For a name without a backslash, domain is empty, so DomainLength is 0.
        identity.Domain = reinterpret_cast<unsigned short*>(&domain[0]);
        identity.DomainLength = unsigned(domain.size());
        identity.Password = reinterpret_cast<unsigned short*>(&secret[0]);
        identity.PasswordLength = unsigned(secret.size());
        identity.Flags = SEC_WINNT_AUTH_IDENTITY_UNICODE;
    }
    TimeStamp expiry{};
    SECURITY_STATUS status = sspi.AcquireCredentialsHandleW(nullptr, &package[0], SECPKG_CRED_OUTBOUND, nullptr,
                                                            username.empty() ? nullptr : &identity, nullptr, nullptr,
                                                            &_impl->credentials, &expiry);
    // Wipes the wide copy of the password right after the call, on success and failure alike.
    // identity.Password points into this same buffer and is not used afterwards.
    SecureZeroMemory(&secret[0], secret.size() * sizeof(wchar_t));
    if (status != SEC_E_OK) fail("Cannot use the proxy credentials", status);
    _impl->haveCredentials = true;
}

SecurityContext::~SecurityContext() = default;

// One round of the handshake. The input is the server's token, empty on the first round. The
// result is the token to send, possibly empty. Call again with each server reply until complete()
// is true.
std::string SecurityContext::step(const std::string& input)
{
    const SecurityFunctionTableW& sspi = SecurityLibrary::functions();
    // The copy gives SecBuffer the non-const pointer it requires.
    std::vector<char> in(input.begin(), input.end());
    SecBuffer inBuffer{unsigned(in.size()), SECBUFFER_TOKEN, in.data()};
    SecBufferDesc inDesc{SECBUFFER_VERSION, 1, &inBuffer};
    // SSPI rewrites outBuffer.cbBuffer with the token's real length, which is at most maxToken.
    std::vector<char> out(_impl->maxToken);
    SecBuffer outBuffer{unsigned(out.size()), SECBUFFER_TOKEN, out.data()};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &outBuffer};
    unsigned long attributes = 0;
    TimeStamp expiry{};
    // The first call passes no context, so SSPI creates one in _impl->context. Later calls
    // continue that context. An empty input sends no input buffer.
    SECURITY_STATUS status = sspi.InitializeSecurityContextW(
        &_impl->credentials, _impl->haveContext ? &_impl->context : nullptr, &_impl->target[0], ISC_REQ_CONNECTION, 0,
        SECURITY_NATIVE_DREP, input.empty() ? nullptr : &inDesc, 0, &_impl->context, &outDesc, &attributes, &expiry);
    // Some packages need a completion step. The token is completed when the table provides
    // CompleteAuthToken. The status is then folded back to OK or CONTINUE, so the checks below see
    // only those two.
    if (status == SEC_I_COMPLETE_NEEDED || status == SEC_I_COMPLETE_AND_CONTINUE) {
        if (sspi.CompleteAuthToken) sspi.CompleteAuthToken(&_impl->context, &outDesc);
        status = status == SEC_I_COMPLETE_NEEDED ? SEC_E_OK : SEC_I_CONTINUE_NEEDED;
    }
    // Any other status throws. The have-flags are then not updated by this call.
    if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) fail("The proxy sign-in failed", status);
    // Lets the next step continue this context and lets the destructor delete it.
    _impl->haveContext = true;
    _impl->complete = status == SEC_E_OK;
    // Only the first cbBuffer bytes are the token. The rest of the vector is unused space.
    return std::string(out.data(), outBuffer.cbBuffer);
}

bool SecurityContext::complete() const
{
    return _impl->complete;
}

} // namespace Tovra::Net
