/*
 * Renames a log file to an archive name, first shifting older numbered archives up. With
 * compression on, the renamed file goes to an ArchiveCompressor that is created on first use. An
 * archive may then exist as name or as name.gz, so exists() and moveFile() check both forms.
 * archive() returns the file unchanged while the compressor is busy, so no rename runs into a file
 * that is being compressed.
 */
#include "Tovra/ArchiveStrategy.h"

#include "Tovra/ArchiveCompressor.h"
#include "Tovra/DateTime.h"
#include "Tovra/Exception.h"
#include "Tovra/FilePath.h"
#include "Tovra/LogFile.h"

#include <filesystem>
#include <system_error>

namespace Tovra {

namespace fs = std::filesystem;

namespace {

bool fileExists(const std::string& name)
{
    std::error_code ec;
    return fs::exists(FilePath::fromUTF8(name), ec);
}

void renameFile(const std::string& from, const std::string& to)
{
    std::error_code ec;
    fs::rename(FilePath::fromUTF8(from), FilePath::fromUTF8(to), ec);
    if (ec) throw FileException("cannot rename " + from + " to " + to, ec.value());
}

} // namespace

ArchiveStrategy::ArchiveStrategy() = default;
ArchiveStrategy::~ArchiveStrategy() = default;

bool ArchiveStrategy::exists(const std::string& name) const
{
    return fileExists(name) || (_compress && fileExists(name + ".gz"));
}

void ArchiveStrategy::moveFile(const std::string& from, const std::string& to)
{
    // An archive that is already compressed moves as its .gz; otherwise the plain file moves and,
    // with compression on, is queued under its new name.
    if (!fileExists(from) && fileExists(from + ".gz")) {
        renameFile(from + ".gz", to + ".gz");
        return;
    }
    renameFile(from, to);
    if (!_compress) return;
    if (!_pCompressor) _pCompressor = new ArchiveCompressor;
    _pCompressor->compress(to);
}

bool ArchiveStrategy::canArchiveNow() const { return !_pCompressor || _pCompressor->idle(); }

void ArchiveStrategy::shift(const std::string& base)
{
    // Finds the first free index n, then moves from the top down so no rename overwrites: with
    // base.0 and base.1 present, n is 2, base.1 goes to base.2, base.0 to base.1, then base to
    // base.0.
    int n = 0;
    while (exists(base + "." + std::to_string(n))) ++n;
    for (int i = n; i > 0; --i) moveFile(base + "." + std::to_string(i - 1), base + "." + std::to_string(i));
    moveFile(base, base + ".0");
}

std::unique_ptr<LogFile> ArchiveByNumberStrategy::archive(std::unique_ptr<LogFile> file)
{
    if (!canArchiveNow()) return file;
    const std::string path = file->path();
    // The current file is closed before it is renamed; a fresh LogFile is then opened at the same
    // path.
    file.reset();
    shift(path);
    return std::make_unique<LogFile>(path);
}

ArchiveByTimestampStrategy::ArchiveByTimestampStrategy(bool local) : _local(local) {}

std::unique_ptr<LogFile> ArchiveByTimestampStrategy::archive(std::unique_ptr<LogFile> file)
{
    // A fresh timestamp rarely collides, but when it does the shift may meet the file that is
    // being compressed; one rule for both cases keeps the contract simple.
    if (!canArchiveNow()) return file;
    const std::string path = file->path();
    file.reset();
    const Timestamp now;
    DateTime dt(now);
    if (_local) dt.makeLocal(Timezone::tzd(now));
    const std::string name = path + "." + DateTimeFormatter::format(dt, "%Y%m%d%H%M%S%i");
    // An archive with the same timestamp is pushed aside to name.0, name.1 and so on before the
    // new one takes the name.
    if (exists(name)) shift(name);
    moveFile(path, name);
    return std::make_unique<LogFile>(path);
}

} // namespace Tovra
