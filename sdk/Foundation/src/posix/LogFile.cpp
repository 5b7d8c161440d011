// Placeholder log file: replaced by the platform implementation.
#include "Tovra/LogFile.h"

#include "Tovra/Exception.h"

namespace Tovra {

LogFile::LogFile(const std::string& path) : _path(path) {}
LogFile::~LogFile() = default;
void LogFile::write(const std::string&, bool) { throw NotImplementedException("LogFile"); }
std::uint64_t LogFile::size() const { return 0; }

} // namespace Tovra
