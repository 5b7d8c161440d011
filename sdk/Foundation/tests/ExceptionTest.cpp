/*
 * Tests for the exception classes of the base and networking namespaces. They cover how a message
 * and an argument combine, each class's display name and parts of the hierarchy. They also cover
 * cloning and rethrowing through a base reference, nested exceptions and the assertion macro.
 * displayText is the display name, followed by ": " and the message when the message is not empty.
 */
#include "Tovra/Exception.h"
#include "Tovra/NetException.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Tovra;

TEST(ExceptionTest, ArgumentIsAppendedToMessage)
{
    // The second constructor argument is joined to the message with a colon and a space.
    TimeoutException exc("connect timed out", "127.0.0.1:80");
    EXPECT_EQ(exc.message(), "connect timed out: 127.0.0.1:80");
    EXPECT_EQ(exc.displayText(), "Timeout: connect timed out: 127.0.0.1:80");
}

TEST(ExceptionTest, EmptyMessageGivesBareName)
{
    EXPECT_EQ(NotFoundException().displayText(), "Not found");
    // An empty argument adds nothing, so the message stays just "x".
    EXPECT_EQ(NotFoundException("x", std::string()).displayText(), "Not found: x");
}

TEST(ExceptionTest, DisplayNamesAndHierarchy)
{
    // Each entry holds a default-constructed exception through the Exception base, so name() and
    // what() are reached by virtual dispatch.
    struct Case { std::unique_ptr<Exception> exc; const char* name; };
    Case cases[] = {
        {std::make_unique<LogicException>(), "Logic exception"},
        {std::make_unique<AssertionViolationException>(), "Assertion violation"},
        {std::make_unique<NullPointerException>(), "Null pointer"},
        {std::make_unique<BugcheckException>(), "Bugcheck"},
        {std::make_unique<InvalidArgumentException>(), "Invalid argument"},
        {std::make_unique<NotImplementedException>(), "Not implemented"},
        {std::make_unique<IllegalStateException>(), "Illegal state"},
        {std::make_unique<InvalidAccessException>(), "Invalid access"},
        {std::make_unique<RuntimeException>(), "Runtime exception"},
        {std::make_unique<NotFoundException>(), "Not found"},
        {std::make_unique<TimeoutException>(), "Timeout"},
        {std::make_unique<SystemException>(), "System exception"},
        {std::make_unique<NoPermissionException>(), "No permission"},
        {std::make_unique<UnknownURISchemeException>(), "Unknown URI scheme"},
        {std::make_unique<BadCastException>(), "Bad cast exception"},
        {std::make_unique<DataException>(), "Data error"},
        {std::make_unique<SyntaxException>(), "Syntax error"},
        {std::make_unique<CircularReferenceException>(), "Circular reference"},
        {std::make_unique<URISyntaxException>(), "Bad URI syntax"},
        {std::make_unique<IOException>(), "I/O error"},
        {std::make_unique<FileException>(), "File access error"},
        {std::make_unique<FileNotFoundException>(), "File not found"},
        {std::make_unique<OpenFileException>(), "Cannot open file"},
        {std::make_unique<CreateFileException>(), "Cannot create file"},
        {std::make_unique<WriteFileException>(), "Cannot write file"},
        {std::make_unique<ReadFileException>(), "Cannot read file"},
        {std::make_unique<FileExistsException>(), "File exists"},
        {std::make_unique<FileAccessDeniedException>(), "Access to file denied"},
        {std::make_unique<FileReadOnlyException>(), "File is read-only"},
        {std::make_unique<PathNotFoundException>(), "Path not found"},
        {std::make_unique<DirectoryNotEmptyException>(), "Directory not empty"},
        {std::make_unique<Net::NetException>(), "Net Exception"},
        {std::make_unique<Net::InvalidAddressException>(), "Invalid address"},
        {std::make_unique<Net::InvalidSocketException>(), "Invalid socket"},
        {std::make_unique<Net::ConnectionAbortedException>(), "Software caused connection abort"},
        {std::make_unique<Net::ConnectionResetException>(), "Connection reset by peer"},
        {std::make_unique<Net::ConnectionRefusedException>(), "Connection refused"},
        {std::make_unique<Net::DNSException>(), "DNS error"},
        {std::make_unique<Net::HostNotFoundException>(), "Host not found"},
        {std::make_unique<Net::NoMessageException>(), "No message received"},
        {std::make_unique<Net::MessageException>(), "Malformed message"},
        {std::make_unique<Net::HTTPException>(), "HTTP Exception"},
        {std::make_unique<Net::NotAuthenticatedException>(), "No authentication information found"},
        {std::make_unique<Net::WebSocketException>(), "WebSocket Exception"},
        {std::make_unique<Net::SSLException>(), "SSL Exception"},
        {std::make_unique<Net::CertificateException>(), "Certificate exception"},
        {std::make_unique<Net::InvalidCertificateException>(), "Invalid certficate"},
        {std::make_unique<Net::CertificateValidationException>(), "Certificate validation error"},
        {std::make_unique<Net::NoCertificateException>(), "No certificate"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(c.exc->name(), c.name);
        // With no message, what() gives the display name, just as name() does.
        EXPECT_STREQ(c.exc->what(), c.name);
    }
    // The indices point into the table above; adding or reordering entries moves them, so the
    // trailing comments must stay in step with the table.
    EXPECT_NE(dynamic_cast<SyntaxException*>(cases[18].exc.get()), nullptr);          // URISyntax
    EXPECT_NE(dynamic_cast<Net::DNSException*>(cases[38].exc.get()), nullptr);        // HostNotFound
    EXPECT_NE(dynamic_cast<Net::CertificateException*>(cases[46].exc.get()), nullptr); // InvalidCertificate
    // The network connection errors are also IOExceptions, so a handler for I/O errors catches
    // them.
    EXPECT_NE(dynamic_cast<IOException*>(cases[36].exc.get()), nullptr);              // ConnectionRefused
}

TEST(ExceptionTest, CloneAndRethrowKeepTheClassCodeAndNested)
{
    // The second argument, 111, is the error code, which clone has to carry over.
    const Net::ConnectionRefusedException original("127.0.0.1:1", 111);
    const Exception& base = original;
    // clone is called through the base reference, yet it yields the most derived type; rethrow
    // likewise throws that type, not Exception.
    std::unique_ptr<Exception> copy(base.clone());
    EXPECT_NE(dynamic_cast<Net::ConnectionRefusedException*>(copy.get()), nullptr);
    EXPECT_EQ(copy->code(), 111);
    EXPECT_STREQ(copy->className(), "ConnectionRefusedException");
    EXPECT_STREQ(Exception().className(), "Exception");
    EXPECT_THROW(base.rethrow(), Net::ConnectionRefusedException);

    // The nested exception is reachable through nested(), and it is still there, code included,
    // after the outer is copy-constructed into assigned.
    const IOException outer("read failed", original, 5);
    ASSERT_NE(outer.nested(), nullptr);
    EXPECT_EQ(outer.nested()->displayText(), "Connection refused: 127.0.0.1:1");
    const IOException assigned = outer;
    EXPECT_EQ(assigned.nested()->code(), 111);
}

TEST(ExceptionTest, AssertionCarriesConditionText)
{
    try {
        // The macro turns its condition into text, so the message is the expression exactly as
        // written.
        tovra_assert(1 + 1 == 3);
        FAIL();
    } catch (const AssertionViolationException& exc) {
        EXPECT_EQ(exc.displayText(), "Assertion violation: 1 + 1 == 3");
    }
}
