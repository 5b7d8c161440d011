#include "FileStream.h"

#include "Tovra/Exception.h"
#include "Tovra/FilePath.h"

namespace Tovra::Util {

void openInputFile(std::ifstream& file, const std::string& path)
{
    // Binary mode: the parsers handle CR themselves, and text mode would alter offsets on Windows.
    file.open(FilePath::fromUTF8(path), std::ios::in | std::ios::binary);
    if (!file) throw OpenFileException(path);
}

} // namespace Tovra::Util
