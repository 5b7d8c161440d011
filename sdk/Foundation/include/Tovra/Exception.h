// The exception hierarchy of the class library.
//
// Every failure travels as an Exception subclass. Each class has a fixed display name
// (name()); displayText() is that name, then ": " and the message when there is one.
// The code carries the native error number where one exists (Winsock, errno, SSPI).
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace Tovra {

// Carries a message, an error code and, optionally, an owned copy of a nested exception.
// Subclasses made with the macros below override name(), className(), clone() and rethrow(), so a
// copy or a rethrow keeps the dynamic class even when handled through a base reference.
class Exception : public std::exception {
public:
    // Leaves the message empty, so displayText() gives just the name.
    explicit Exception(int code = 0);
    // Not explicit, so a std::string converts to an Exception implicitly wherever one is expected.
    Exception(const std::string& msg, int code = 0);
    // A non-empty argument is appended to the message after ": ".
    Exception(const std::string& msg, const std::string& arg, int code = 0);
    // Keeps an owned copy of the nested exception.
    Exception(const std::string& msg, const Exception& nested, int code = 0);
    // Declared by hand because the unique_ptr member would otherwise make the class non-copyable,
    // and throwing by value, clone() and rethrow() all copy exceptions.
    Exception(const Exception& other);
    Exception& operator=(const Exception& other);
    // noexcept, so destroying an exception during stack unwinding cannot terminate the program.
    ~Exception() noexcept override;

    // A handler that catches std::exception and prints what() sees no message or code;
    // displayText() carries the message.
    const char* what() const noexcept override; // the display name, as name()
    virtual const char* name() const noexcept;
    virtual const char* className() const noexcept; // the class's unqualified name
    // In the macro subclasses this is new CLS(*this), so the copy has the most-derived class.
    virtual Exception* clone() const;          // caller owns the copy
    // Throws CLS(*this) in the macro subclasses; a plain throw of a base reference would slice to
    // the static type.
    [[noreturn]] virtual void rethrow() const; // throws a copy with the dynamic class

    const std::string& message() const { return _msg; }
    void message(const std::string& msg) { _msg = msg; }
    int code() const { return _code; }
    // Non-owning pointer into _pNested: null when there is none, and valid only while this
    // exception lives.
    const Exception* nested() const { return _pNested.get(); }
    std::string displayText() const;

private:
    std::string _msg;
    // Owns the nested copy; null when no nested exception was given.
    std::unique_ptr<Exception> _pNested;
    // 0 unless a constructor received a code.
    int _code;
};

// Declares a subclass with the same constructors and its own display name.
#define TOVRA_DECLARE_EXCEPTION(CLS, BASE)                                                  \
    class CLS : public BASE {                                                               \
    public:                                                                                 \
        explicit CLS(int code = 0);                                                         \
        CLS(const std::string& msg, int code = 0);                                          \
        CLS(const std::string& msg, const std::string& arg, int code = 0);                 \
        CLS(const std::string& msg, const ::Tovra::Exception& nested, int code = 0);        \
        const char* name() const noexcept override;                                         \
        const char* className() const noexcept override;                                    \
        ::Tovra::Exception* clone() const override;                                         \
        [[noreturn]] void rethrow() const override;                                         \
    };

// Defines every member that TOVRA_DECLARE_EXCEPTION declares, so it must appear once in a source
// file for each declared class. The constructors forward unchanged to BASE. NAME is the display
// string, and className() is CLS stringized: TOVRA_IMPLEMENT_EXCEPTION(Foo, RuntimeException, "Foo
// error") answers "Foo".
#define TOVRA_IMPLEMENT_EXCEPTION(CLS, BASE, NAME)                                          \
    CLS::CLS(int code) : BASE(code) {}                                                      \
    CLS::CLS(const std::string& msg, int code) : BASE(msg, code) {}                         \
    CLS::CLS(const std::string& msg, const std::string& arg, int code) : BASE(msg, arg, code) {} \
    CLS::CLS(const std::string& msg, const ::Tovra::Exception& nested, int code)            \
        : BASE(msg, nested, code) {}                                                        \
    const char* CLS::name() const noexcept { return NAME; }                                 \
    const char* CLS::className() const noexcept { return #CLS; }                            \
    ::Tovra::Exception* CLS::clone() const { return new CLS(*this); }                       \
    void CLS::rethrow() const { throw CLS(*this); }

// Each declaration derives from the named base, so catching a base such as RuntimeException or
// FileException also catches every class declared beneath it.
TOVRA_DECLARE_EXCEPTION(LogicException, Exception)
TOVRA_DECLARE_EXCEPTION(AssertionViolationException, LogicException)
TOVRA_DECLARE_EXCEPTION(NullPointerException, LogicException)
TOVRA_DECLARE_EXCEPTION(BugcheckException, LogicException)
TOVRA_DECLARE_EXCEPTION(InvalidArgumentException, LogicException)
TOVRA_DECLARE_EXCEPTION(NotImplementedException, LogicException)
TOVRA_DECLARE_EXCEPTION(IllegalStateException, LogicException)
TOVRA_DECLARE_EXCEPTION(InvalidAccessException, LogicException)

TOVRA_DECLARE_EXCEPTION(RuntimeException, Exception)
TOVRA_DECLARE_EXCEPTION(NotFoundException, RuntimeException)
TOVRA_DECLARE_EXCEPTION(ExistsException, RuntimeException)
TOVRA_DECLARE_EXCEPTION(TimeoutException, RuntimeException)
TOVRA_DECLARE_EXCEPTION(SystemException, RuntimeException)
TOVRA_DECLARE_EXCEPTION(NoPermissionException, RuntimeException)
TOVRA_DECLARE_EXCEPTION(UnknownURISchemeException, RuntimeException)
TOVRA_DECLARE_EXCEPTION(BadCastException, RuntimeException)
TOVRA_DECLARE_EXCEPTION(NoThreadAvailableException, RuntimeException)
TOVRA_DECLARE_EXCEPTION(PropertyNotSupportedException, RuntimeException)

TOVRA_DECLARE_EXCEPTION(DataException, RuntimeException)
TOVRA_DECLARE_EXCEPTION(SyntaxException, DataException)
TOVRA_DECLARE_EXCEPTION(CircularReferenceException, DataException)
TOVRA_DECLARE_EXCEPTION(DataFormatException, DataException)
TOVRA_DECLARE_EXCEPTION(URISyntaxException, SyntaxException)

TOVRA_DECLARE_EXCEPTION(IOException, RuntimeException)
TOVRA_DECLARE_EXCEPTION(FileException, IOException)
TOVRA_DECLARE_EXCEPTION(FileNotFoundException, FileException)
TOVRA_DECLARE_EXCEPTION(OpenFileException, FileException)
TOVRA_DECLARE_EXCEPTION(CreateFileException, FileException)
TOVRA_DECLARE_EXCEPTION(WriteFileException, FileException)
TOVRA_DECLARE_EXCEPTION(ReadFileException, FileException)
TOVRA_DECLARE_EXCEPTION(FileExistsException, FileException)
TOVRA_DECLARE_EXCEPTION(FileAccessDeniedException, FileException)
TOVRA_DECLARE_EXCEPTION(FileReadOnlyException, FileException)
TOVRA_DECLARE_EXCEPTION(PathNotFoundException, FileException)
TOVRA_DECLARE_EXCEPTION(DirectoryNotEmptyException, FileException)

} // namespace Tovra

// Throws AssertionViolationException whose message is the condition's text.
#define tovra_assert(cond)                                                                  \
    do {                                                                                    \
        if (!(cond)) throw ::Tovra::AssertionViolationException(#cond);                    \
    } while (false)
// The do/while (false) wrapper makes each macro a single statement, safe in an unbraced if/else.
// The exception's message is the argument's source text, so tovra_check_ptr(pFile) throws
// NullPointerException("pFile").
#define tovra_check_ptr(ptr)                                                                \
    do {                                                                                    \
        if (!(ptr)) throw ::Tovra::NullPointerException(#ptr);                              \
    } while (false)
