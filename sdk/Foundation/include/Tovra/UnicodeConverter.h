// The one UTF-8 <-> UTF-16 converter. Strings are UTF-8 inside the program and become UTF-16
// only at operating-system calls. Malformed input is replaced by U+FFFD, never rejected, so a
// conversion cannot fail.
#pragma once

#include <string>

namespace Tovra::UnicodeConverter {

std::u16string toUTF16(const std::string& utf8);
std::string toUTF8(const std::u16string& utf16);
std::string toUTF8(const char16_t* utf16, std::size_t length);

// wchar_t is UTF-16 on Windows; these are the forms the Win32 calls take.
std::wstring toWide(const std::string& utf8);
std::string fromWide(const std::wstring& wide);

} // namespace Tovra::UnicodeConverter
