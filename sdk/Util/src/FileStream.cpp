#include "FileStream.h"

#include "Tovra/Exception.h"

#include <filesystem>

namespace Tovra::Util {

void openInputFile(std::ifstream& file, const std::string& path)
{
    // Binary mode: the parsers handle CR themselves, and text mode would alter offsets on Windows.
    const std::filesystem::path fsPath(std::u8string(path.begin(), path.end()));
    file.open(fsPath, std::ios::in | std::ios::binary);
    if (!file) throw OpenFileException(path);
}

} // namespace Tovra::Util
