/*
 * Removes the older files that sit beside a log file. list() collects the regular files in the
 * log's directory whose names start with the log's file name followed by a dot. One strategy
 * deletes those older than a given age, and the other keeps only the newest given number.
 */
#include "Tovra/PurgeStrategy.h"

#include "Tovra/Exception.h"
#include "Tovra/FilePath.h"
#include "Tovra/Timestamp.h"

#include <system_error>

namespace Tovra {

namespace fs = std::filesystem;

PurgeStrategy::~PurgeStrategy() = default;

std::vector<fs::path> PurgeStrategy::list(const std::string& path)
{
    std::vector<fs::path> files;
    const fs::path p = FilePath::fromUTF8(path);
    // For "logs/app.log" this matches "app.log.0" or "app.log.1" in "logs" but not "app.log"
    // itself, which has no trailing dot.
    const std::u8string prefix = p.filename().u8string() + u8".";
    fs::path dir = p.parent_path();
    if (dir.empty()) dir = ".";
    std::error_code ec;
    // A directory error stops the scan quietly and the files found so far are returned.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::u8string name = it->path().filename().u8string();
        if (name.compare(0, prefix.size(), prefix) == 0 && it->is_regular_file(ec)) files.push_back(it->path());
    }
    return files;
}

PurgeByAgeStrategy::PurgeByAgeStrategy(const Timespan& age) : _age(age) {}

void PurgeByAgeStrategy::purge(const std::string& path)
{
    const Timestamp now;
    for (const fs::path& file : list(path)) {
        std::error_code ec;
        const auto mtime = fs::last_write_time(file, ec);
        // Files whose modification time cannot be read are skipped, and failed removals are
        // ignored.
        if (!ec && now - FilePath::toTimestamp(mtime) >= _age.totalMicroseconds()) fs::remove(file, ec);
    }
}

PurgeByCountStrategy::PurgeByCountStrategy(int count) : _count(count)
{
    if (count < 1) throw InvalidArgumentException("purgeCount must be greater than zero");
}

void PurgeByCountStrategy::purge(const std::string& path)
{
    struct Entry {
        fs::path path;
        fs::file_time_type mtime;
    };
    std::vector<Entry> files;
    for (fs::path& file : list(path)) {
        std::error_code ec;
        const auto mtime = fs::last_write_time(file, ec);
        // Files whose time cannot be read are neither counted nor removed.
        if (!ec) files.push_back({std::move(file), mtime});
    }
    while (files.size() > std::size_t(_count)) {
        std::size_t oldest = 0;
        for (std::size_t i = 1; i < files.size(); ++i)
            if (files[i].mtime <= files[oldest].mtime) oldest = i;
        std::error_code ec;
        fs::remove(files[oldest].path, ec);
        // The entry is dropped even when removal failed, so the loop always ends.
        files.erase(files.begin() + std::ptrdiff_t(oldest));
    }
}

} // namespace Tovra
