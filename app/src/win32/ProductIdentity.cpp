// Win32: the product's identity from the running program's own version resource.
#include "ProductIdentity.h"

#include "Tovra/Exception.h"
#include "Tovra/UnicodeConverter.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <windows.h>

using Tovra::UnicodeConverter::fromWide;

namespace {

std::string withError(const char* what)
{
    return std::string(what) + " failed with error " + std::to_string(long(::GetLastError()));
}

// One node of a VS_VERSIONINFO block: a length, a value length, a type, a zero-terminated UTF-16
// key, the value and the children, each aligned to 32 bits. Every length is checked against
// the bytes the node may use, so a damaged block yields nothing rather than a read past it.
struct VersionNode {
    std::wstring_view key;
    const unsigned char* value = nullptr;
    std::size_t valueBytes = 0;
    bool text = false;
    const unsigned char* children = nullptr;
    std::size_t childBytes = 0;
    std::size_t size = 0; // the node's own length, without the padding after it
};

std::size_t align4(std::size_t offset) { return (offset + 3) & ~std::size_t(3); }

bool readNode(const unsigned char* bytes, std::size_t available, VersionNode& node)
{
    if (available < 6) return false;
    WORD header[3];
    std::memcpy(header, bytes, sizeof header);
    node.size = header[0];
    if (node.size < 6 || node.size > available) return false;
    node.text = header[2] == 1;
    const wchar_t* key = reinterpret_cast<const wchar_t*>(bytes + 6);
    const std::size_t maxKey = (node.size - 6) / sizeof(wchar_t);
    std::size_t keyLength = 0;
    while (keyLength < maxKey && key[keyLength] != L'\0') ++keyLength;
    if (keyLength == maxKey) return false;
    node.key = std::wstring_view(key, keyLength);
    std::size_t offset = align4(6 + (keyLength + 1) * sizeof(wchar_t));
    // The value length counts characters for text, bytes otherwise.
    node.valueBytes = node.text ? std::size_t(header[1]) * sizeof(wchar_t) : header[1];
    if (offset > node.size || node.valueBytes > node.size - offset) {
        node.valueBytes = 0;
        offset = std::min(offset, node.size);
    }
    node.value = bytes + offset;
    offset = std::min(align4(offset + node.valueBytes), node.size);
    node.children = bytes + offset;
    node.childBytes = node.size - offset;
    return true;
}

// The child of the node with the key, if there is one.
bool findChild(const VersionNode& parent, std::wstring_view key, VersionNode& child)
{
    std::size_t offset = 0;
    while (offset < parent.childBytes && readNode(parent.children + offset, parent.childBytes - offset, child)) {
        if (child.key == key) return true;
        offset = align4(offset + child.size);
    }
    return false;
}

std::string versionString(const VersionNode& table, const wchar_t* name)
{
    VersionNode entry;
    if (!findChild(table, name, entry) || !entry.text) return std::string();
    std::wstring text(reinterpret_cast<const wchar_t*>(entry.value), entry.valueBytes / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return fromWide(text);
}

} // namespace

ProductIdentity ProductIdentity::current()
{
    // Our own resource, read in place: version.dll would be one more library that the elevated
    // runs load, and one that the system looks for beside the program first.
    HRSRC resource = ::FindResourceW(nullptr, MAKEINTRESOURCEW(VS_VERSION_INFO), MAKEINTRESOURCEW(16));
    if (!resource) throw Tovra::SystemException(withError("GetFileVersionInfoSize"));
    HGLOBAL loaded = ::LoadResource(nullptr, resource);
    const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
    if (!bytes) throw Tovra::SystemException(withError("GetFileVersionInfo"));
    ProductIdentity identity;
    VersionNode root, strings, table;
    if (readNode(static_cast<const unsigned char*>(bytes), ::SizeofResource(nullptr, resource), root) &&
        findChild(root, L"StringFileInfo", strings) && findChild(strings, L"040904b0", table)) {
        identity.name = versionString(table, L"ProductName");
        identity.version = versionString(table, L"ProductVersion");
        identity.originalFilename = versionString(table, L"OriginalFilename");
        identity.fileDescription = versionString(table, L"FileDescription");
        identity.companyName = versionString(table, L"CompanyName");
        identity.legalCopyright = versionString(table, L"LegalCopyright");
    }
    return identity;
}
