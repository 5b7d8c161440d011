/*
 * Provides the base exception of the library and the classes built on it. An Exception holds a
 * message, an integer code and an optional nested exception that it owns through its own clone, so
 * copies and assignments clone that nested one again rather than share it. what() answers only the
 * name, while displayText() joins the name and the message. The macro lines at the end declare the
 * named hierarchy by pairing each class with its base and a text.
 */
#include "Tovra/Exception.h"

namespace Tovra {

Exception::Exception(int code) : _code(code) {}

Exception::Exception(const std::string& msg, int code) : _msg(msg), _code(code) {}

// The argument is added only when it is non-empty: Exception("rotation", "5 X") keeps "rotation: 5
// X", while an empty argument leaves just "rotation".
Exception::Exception(const std::string& msg, const std::string& arg, int code) : _msg(msg), _code(code)
{
    if (!arg.empty()) {
        _msg.append(": ");
        _msg.append(arg);
    }
}

// The nested exception is cloned, so the caller's object may go out of scope once this one is
// built.
Exception::Exception(const std::string& msg, const Exception& nested, int code)
    : _msg(msg), _pNested(nested.clone()), _code(code)
{
}

Exception::Exception(const Exception& other)
    : std::exception(other), _msg(other._msg),
      _pNested(other._pNested ? other._pNested->clone() : nullptr), _code(other._code)
{
}

// Self-assignment leaves the object untouched; otherwise the nested exception is cloned afresh, so
// the two objects never share one.
Exception& Exception::operator=(const Exception& other)
{
    if (&other != this) {
        _msg = other._msg;
        _pNested.reset(other._pNested ? other._pNested->clone() : nullptr);
        _code = other._code;
    }
    return *this;
}

Exception::~Exception() noexcept = default;

// what() returns the fixed class name rather than the message; use displayText() for the full
// text.
const char* Exception::what() const noexcept { return name(); }
const char* Exception::name() const noexcept { return "Exception"; }
const char* Exception::className() const noexcept { return "Exception"; }
Exception* Exception::clone() const { return new Exception(*this); }
void Exception::rethrow() const { throw Exception(*this); }

// For an Exception with the message "disk full" this gives "Exception: disk full"; with no message
// it gives only the name.
std::string Exception::displayText() const
{
    std::string text = name();
    if (!_msg.empty()) {
        text.append(": ");
        text.append(_msg);
    }
    return text;
}

// Logic errors derive from LogicException and runtime conditions from RuntimeException, with data,
// I/O and file failures nested further, so a handler can catch a whole group by its base.
TOVRA_IMPLEMENT_EXCEPTION(LogicException, Exception, "Logic exception")
TOVRA_IMPLEMENT_EXCEPTION(AssertionViolationException, LogicException, "Assertion violation")
TOVRA_IMPLEMENT_EXCEPTION(NullPointerException, LogicException, "Null pointer")
TOVRA_IMPLEMENT_EXCEPTION(BugcheckException, LogicException, "Bugcheck")
TOVRA_IMPLEMENT_EXCEPTION(InvalidArgumentException, LogicException, "Invalid argument")
TOVRA_IMPLEMENT_EXCEPTION(NotImplementedException, LogicException, "Not implemented")
TOVRA_IMPLEMENT_EXCEPTION(IllegalStateException, LogicException, "Illegal state")
TOVRA_IMPLEMENT_EXCEPTION(InvalidAccessException, LogicException, "Invalid access")

TOVRA_IMPLEMENT_EXCEPTION(RuntimeException, Exception, "Runtime exception")
TOVRA_IMPLEMENT_EXCEPTION(NotFoundException, RuntimeException, "Not found")
TOVRA_IMPLEMENT_EXCEPTION(ExistsException, RuntimeException, "Exists")
TOVRA_IMPLEMENT_EXCEPTION(TimeoutException, RuntimeException, "Timeout")
TOVRA_IMPLEMENT_EXCEPTION(SystemException, RuntimeException, "System exception")
TOVRA_IMPLEMENT_EXCEPTION(NoPermissionException, RuntimeException, "No permission")
TOVRA_IMPLEMENT_EXCEPTION(UnknownURISchemeException, RuntimeException, "Unknown URI scheme")
TOVRA_IMPLEMENT_EXCEPTION(BadCastException, RuntimeException, "Bad cast exception")
TOVRA_IMPLEMENT_EXCEPTION(NoThreadAvailableException, RuntimeException, "No thread available")
TOVRA_IMPLEMENT_EXCEPTION(PropertyNotSupportedException, RuntimeException, "Property not supported")

TOVRA_IMPLEMENT_EXCEPTION(DataException, RuntimeException, "Data error")
TOVRA_IMPLEMENT_EXCEPTION(SyntaxException, DataException, "Syntax error")
TOVRA_IMPLEMENT_EXCEPTION(CircularReferenceException, DataException, "Circular reference")
TOVRA_IMPLEMENT_EXCEPTION(DataFormatException, DataException, "Bad data format")
TOVRA_IMPLEMENT_EXCEPTION(URISyntaxException, SyntaxException, "Bad URI syntax")

TOVRA_IMPLEMENT_EXCEPTION(IOException, RuntimeException, "I/O error")
TOVRA_IMPLEMENT_EXCEPTION(FileException, IOException, "File access error")
TOVRA_IMPLEMENT_EXCEPTION(FileNotFoundException, FileException, "File not found")
TOVRA_IMPLEMENT_EXCEPTION(OpenFileException, FileException, "Cannot open file")
TOVRA_IMPLEMENT_EXCEPTION(CreateFileException, FileException, "Cannot create file")
TOVRA_IMPLEMENT_EXCEPTION(WriteFileException, FileException, "Cannot write file")
TOVRA_IMPLEMENT_EXCEPTION(ReadFileException, FileException, "Cannot read file")
TOVRA_IMPLEMENT_EXCEPTION(FileExistsException, FileException, "File exists")
TOVRA_IMPLEMENT_EXCEPTION(FileAccessDeniedException, FileException, "Access to file denied")
TOVRA_IMPLEMENT_EXCEPTION(FileReadOnlyException, FileException, "File is read-only")
TOVRA_IMPLEMENT_EXCEPTION(PathNotFoundException, FileException, "Path not found")
TOVRA_IMPLEMENT_EXCEPTION(DirectoryNotEmptyException, FileException, "Directory not empty")

} // namespace Tovra
