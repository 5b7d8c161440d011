// Windows: a secret at rest is protected with DPAPI for the user running the program, so that
// only this user on this machine can read it back, whoever copies the registry value.
#include "ProxyCredentials.h"

#include "Tovra/Base64.h"
#include "Tovra/Exception.h"
#include "Tovra/String.h"

#include <windows.h>
#include <wincrypt.h>

namespace Quorvex {

namespace {

// Ties the protected data to its purpose: a blob made for another of the program's secrets does
// not unprotect as this one.
const char ENTROPY[] = "Quorvan Helper proxy password";

DATA_BLOB blobOf(const std::string& text)
{
    return DATA_BLOB{DWORD(text.size()), reinterpret_cast<BYTE*>(const_cast<char*>(text.data()))};
}

} // namespace

std::string protectSecret(const std::string& secret)
{
    DATA_BLOB in = blobOf(secret);
    DATA_BLOB entropy{DWORD(sizeof(ENTROPY) - 1), reinterpret_cast<BYTE*>(const_cast<char*>(ENTROPY))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"Quorvan Helper", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw Tovra::SystemException("Cannot protect the secret", int(GetLastError()));
    std::string text = Tovra::Base64::encode(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return text;
}

std::string unprotectSecret(const std::string& text)
{
    std::string data;
    try {
        data = Tovra::Base64::decode(text);
    } catch (const Tovra::Exception&) {
        throw Tovra::DataException("The protected secret is not Base64");
    }
    DATA_BLOB in = blobOf(data);
    DATA_BLOB entropy{DWORD(sizeof(ENTROPY) - 1), reinterpret_cast<BYTE*>(const_cast<char*>(ENTROPY))};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw Tovra::DataException("The protected secret cannot be read by this user", int(GetLastError()));
    std::string secret(reinterpret_cast<const char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return secret;
}

} // namespace Quorvex
