// Win32: ownership from the security descriptor; "/" options, "\" separator.
#include "ApplicationPlatform.h"

#include "Tovra/UnicodeConverter.h"

#include <vector>
#include <windows.h>

#include <aclapi.h>

namespace Tovra::Util::ApplicationPlatform {

namespace {

// The token's user and default owner, either of which owns what this process creates.
bool isOwnSid(PSID owner)
{
    HANDLE token = nullptr;
    // Any failure to open or query the token counts as "not owned".
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    bool own = false;
    for (const TOKEN_INFORMATION_CLASS what : {TokenUser, TokenOwner}) {
        DWORD size = 0;
        ::GetTokenInformation(token, what, nullptr, 0, &size);
        std::vector<unsigned char> info(size);
        if (size == 0 || !::GetTokenInformation(token, what, info.data(), size, &size)) continue;
        const PSID sid = what == TokenUser ? reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid
                                           : reinterpret_cast<TOKEN_OWNER*>(info.data())->Owner;
        // A match with either the token user or the default owner is enough.
        if (::EqualSid(sid, owner)) own = true;
    }
    ::CloseHandle(token);
    return own;
}

} // namespace

bool ownedByUser(const std::string& path)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // A failed lookup counts as "not owned"; on success the owner SID points into the descriptor,
    // so the comparison has to happen before the LocalFree below.
    if (::GetNamedSecurityInfoW(UnicodeConverter::toWide(path).c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                &owner, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const bool own = owner && isOwnSid(owner);
    ::LocalFree(descriptor);
    return own;
}

char separator() { return '\\'; }

// Options are written "/name" on this platform.
bool unixStyleOptions() { return false; }

} // namespace Tovra::Util::ApplicationPlatform
