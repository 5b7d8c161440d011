// Opens a file named by a UTF-8 path for reading, on every platform (Windows needs the UTF-16
// form of the name). Throws OpenFileException with the path.
#pragma once

#include <fstream>
#include <string>

namespace Tovra::Util {

void openInputFile(std::ifstream& file, const std::string& path);

} // namespace Tovra::Util
