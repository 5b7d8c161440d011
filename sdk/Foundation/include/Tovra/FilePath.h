// Conversions between the library's UTF-8 path strings and timestamps and std::filesystem's
// types. std::filesystem keeps wide paths on Windows, so a path must never be built from a
// narrow string directly (that would go through the ANSI code page).
#pragma once

#include "Tovra/Timestamp.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace Tovra::FilePath {

inline std::filesystem::path fromUTF8(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

inline std::string toUTF8(const std::filesystem::path& path)
{
    const std::u8string s = path.u8string();
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

inline Timestamp toTimestamp(std::filesystem::file_time_type ft)
{
    using namespace std::chrono;
    return Timestamp(duration_cast<microseconds>(file_clock::to_sys(ft).time_since_epoch()).count());
}

inline std::filesystem::file_time_type toFileTime(const Timestamp& ts)
{
    using namespace std::chrono;
    return file_clock::from_sys(sys_time<microseconds>(microseconds(ts.epochMicroseconds())));
}

} // namespace Tovra::FilePath
