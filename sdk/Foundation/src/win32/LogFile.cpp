// Windows: log file I/O with CreateFileW/WriteFile/FlushFileBuffers; lines end in CR LF.
#include "Tovra/LogFile.h"

#include "Tovra/Exception.h"
#include "Tovra/FilePath.h"
#include "Tovra/UnicodeConverter.h"

#include <filesystem>
#include <windows.h>

namespace Tovra {

namespace {

Timestamp fromFileTime(const FILETIME& ft)
{
    // FILETIME counts 100 ns steps since 1601-01-01.
    constexpr std::int64_t EPOCH_DIFF_US = 11644473600LL * 1000000;
    const std::int64_t ticks = (std::int64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return Timestamp(ticks / 10 - EPOCH_DIFF_US);
}

HANDLE h(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

} // namespace

LogFile::LogFile(const std::string& path) : _path(path) { _creationDate = fileCreationDate(); }

LogFile::~LogFile() { close(); }

Timestamp LogFile::fileCreationDate() const
{
    WIN32_FILE_ATTRIBUTE_DATA fad{};
    if (!GetFileAttributesExW(UnicodeConverter::toWide(_path).c_str(), GetFileExInfoStandard, &fad))
        return Timestamp();
    // An empty file may be a new file that inherited an old creation time through the file
    // system's name tunnelling; its last write time is the better date then.
    const bool empty = fad.nFileSizeHigh == 0 && fad.nFileSizeLow == 0;
    return fromFileTime(empty ? fad.ftLastWriteTime : fad.ftCreationTime);
}

void LogFile::open()
{
    // The log's directory may not exist yet; a failure here shows as CreateFileW's.
    std::error_code ignored;
    std::filesystem::create_directories(FilePath::fromUTF8(_path).parent_path(), ignored);
    HANDLE file = CreateFileW(UnicodeConverter::toWide(_path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw OpenFileException(_path, int(GetLastError()));
    _handle = reinterpret_cast<std::intptr_t>(file);
    SetFilePointer(file, 0, nullptr, FILE_END);
    _creationDate = fileCreationDate();
}

void LogFile::close() noexcept
{
    if (_handle != INVALID) CloseHandle(h(_handle));
    _handle = INVALID;
}

void LogFile::write(const std::string& text, bool flush)
{
    if (_handle == INVALID) open();
    std::string line;
    line.reserve(text.size() + 2);
    for (char c : text) {
        if (c == '\n') line.push_back('\r');
        line.push_back(c);
    }
    line.append("\r\n");
    DWORD written = 0;
    if (!WriteFile(h(_handle), line.data(), DWORD(line.size()), &written, nullptr) || written != line.size())
        throw WriteFileException(_path, int(GetLastError()));
    if (flush && !FlushFileBuffers(h(_handle))) throw WriteFileException(_path, int(GetLastError()));
}

std::uint64_t LogFile::size() const
{
    if (_handle != INVALID) {
        LARGE_INTEGER zero{}, pos{};
        return SetFilePointerEx(h(_handle), zero, &pos, FILE_CURRENT) ? std::uint64_t(pos.QuadPart) : 0;
    }
    WIN32_FILE_ATTRIBUTE_DATA fad{};
    if (!GetFileAttributesExW(UnicodeConverter::toWide(_path).c_str(), GetFileExInfoStandard, &fad)) return 0;
    return (std::uint64_t(fad.nFileSizeHigh) << 32) | fad.nFileSizeLow;
}

} // namespace Tovra
