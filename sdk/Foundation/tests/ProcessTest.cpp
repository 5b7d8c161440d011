/*
 * Tests Process: quoting arguments into a command line, splitting shell-like text into words, and
 * launching a helper child program. The child echoes arguments, prints its own path, exits with a
 * given code, reads the environment, writes to stderr, or waits to be killed. The fixture gives
 * each test a temporary output file named from the process id and test name, and removes it
 * afterwards. run starts the child with stdin null and stdout into that file, waits up to ten
 * seconds, then reads the file back with carriage returns stripped, so Windows and POSIX output
 * compare the same.
 */
#include "Tovra/Exception.h"
#include "Tovra/Process.h"
#include "child/ChildEscaping.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <climits>
#include <unistd.h>
#endif

using Tovra::Process;
using Tovra::ProcessHandle;

namespace {

// Finds the directory of the running test executable, where the child is expected to sit. Windows
// uses the module file name; elsewhere the /proc/self/exe link is read.
std::filesystem::path testDirectory()
{
#ifdef _WIN32
    wchar_t path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::wstring(path, n)).parent_path();
#else
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
    // readlink writes no terminator and returns -1 on failure, so only a positive count is used; a
    // failed read gives an empty path.
    return std::filesystem::path(std::string(path, n > 0 ? std::size_t(n) : 0)).parent_path();
#endif
}

// Going through u8string makes a non-ASCII path into UTF-8 bytes on Windows as well. Copying
// through iterators works whether u8string yields std::string or std::u8string.
std::string utf8(const std::filesystem::path& path)
{
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// On Windows the child has an .exe name and a UTF-8 path; elsewhere the native string is already
// bytes.
std::string childPath()
{
#ifdef _WIN32
    return utf8(testDirectory() / "ProcessTestChild.exe");
#else
    return (testDirectory() / "ProcessTestChild").string();
#endif
}

using ProcessTestChild::escaped;

// Windows text output ends lines with \r\n. Dropping every \r lets expected strings use \n alone.
std::string withoutCarriageReturns(const std::string& text)
{
    std::string plain;
    for (char c : text)
        if (c != '\r') plain += c;
    return plain;
}

// A temporary file for a child's output, removed with the fixture.
class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and test name in the file name keep parallel runs and separate tests from
        // sharing a file.
        _path = std::filesystem::temp_directory_path() /
                ("tovra-process-" + std::to_string(Process::id()) + "-" + info->name() + ".txt");
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error_code overload keeps TearDown from throwing when no file was written.
        std::filesystem::remove(_path, ec);
    }

    // Runs the child with the words, its output into the file; returns the exit code.
    int run(const Process::Args& words, std::string& output) { return run(childPath(), words, output); }
    int run(const std::string& program, const Process::Args& words, std::string& output)
    {
        Process::Options options;
        options.standardInput = Process::Stream::Null;
        options.standardOutput = Process::Stream::File;
        options.outputPath = utf8(_path);
        // launch throws if the program cannot be started.
        const ProcessHandle child = Process::launch(program, words, options);
        int code = -1;
        // The 10000 ms limit makes a hung child fail the test instead of stalling it. code stays
        // -1 if the child does not end.
        EXPECT_TRUE(child.tryWait(10000, code)) << "the child did not end";
        // The file is read only after the child has ended. Binary mode keeps the \r characters,
        // which are then stripped.
        std::ifstream in(_path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        output = withoutCarriageReturns(text.str());
        return code;
    }

    std::filesystem::path _path;
};

struct Case {
    std::string input;
    std::string expected;
};

} // namespace

TEST(ProcessQuoting, QuoteArgumentLeavesOnlyPlainWordsAlone)
{
    // Quotes are added only for whitespace, a quote, or an empty argument. Inside quotes, a quote
    // becomes \", and a run of n backslashes just before a quote becomes 2n+1. A run at the very
    // end is doubled so it cannot escape the closing quote. Shell and cmd metacharacters pass
    // unchanged.
    const Case cases[] = {
        {"plain", "plain"},
        {"C:\\dir\\", "C:\\dir\\"},       // backslashes without a quote are literal
        {"$(x);&|<>^%P%*~", "$(x);&|<>^%P%*~"},
        {"", "\"\""},                     // an empty argument stays an argument
        {"a b", "\"a b\""},
        {"a\tb", "\"a\tb\""},
        {"l1\nl2", "\"l1\nl2\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"open\"quote", "\"open\\\"quote\""}, // an unclosed quote
        {"\"pre quoted\"", "\"\\\"pre quoted\\\"\""},
        {"a\"b\"c", "\"a\\\"b\\\"c\""},
        {"x\\ -oProxyCommand=y", "\"x\\ -oProxyCommand=y\""}, // no argument smuggled in
        {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},   // two backslashes before a quote: 2n+1
        {"C:\\my dir\\", "\"C:\\my dir\\\\\""}, // a trailing run is doubled
        {"a\\b c", "\"a\\b c\""},             // a run elsewhere is unchanged
    };
    for (const auto& c : cases) EXPECT_EQ(Process::quoteArgument(c.input), c.expected) << c.input;
}

TEST(ProcessQuoting, CommandLineQuotesCommandAndEveryArgument)
{
    // The command follows the same quoting rule as each argument, so a path with a space gets
    // quotes. Parts are joined by single spaces, and no arguments leaves the command alone.
    EXPECT_EQ(Process::commandLine("C:\\Program Files\\ssh.exe", {"-p", "22", "a b"}),
              "\"C:\\Program Files\\ssh.exe\" -p 22 \"a b\"");
    EXPECT_EQ(Process::commandLine("prog", {}), "prog");
}

TEST(ProcessQuoting, SplitShellWordsReadsQuotesAndEscapesAndExpandsNothing)
{
    struct Split {
        std::string text;
        Process::Args words;
    };
    // Whitespace separates words, and single quotes keep everything literal. Inside double quotes
    // a backslash escapes only ", $, ` and \, so \n stays two characters. Outside quotes a
    // backslash escapes the next character, backslash-newline joins lines, and a trailing
    // backslash stays. Nothing is expanded: $(...), backquotes, ~, * and operators come out as
    // plain words. Adjacent pieces form one word, and empty quotes give an empty word.
    const Split cases[] = {
        {"", {}},
        {"  \t ", {}},
        {"-A -v", {"-A", "-v"}},
        {"  -o   Port=22 ", {"-o", "Port=22"}},
        {"-o 'ProxyCommand nc %h %p'", {"-o", "ProxyCommand nc %h %p"}},
        {"\"a b\" c", {"a b", "c"}},
        {"'' \"\"", {"", ""}},
        {"a'b'\"c\"d", {"abcd"}},
        {"a\\ b", {"a b"}},
        {"\\'x", {"'x"}},
        {"\"\\\" \\$ \\` \\\\ \\n\"", {"\" $ ` \\ \\n"}},
        {"'\\n \"'", {"\\n \""}},
        {"$(rm -rf /) `id` ; & | * ~ $HOME", {"$(rm", "-rf", "/)", "`id`", ";", "&", "|", "*", "~", "$HOME"}},
        {"a;b&&c", {"a;b&&c"}},
        {"one\ntwo", {"one", "two"}},
        {"'one\ntwo'", {"one\ntwo"}},
        {"a\\\nb", {"ab"}}, // a continued line
        {"end\\", {"end\\"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Process::splitShellWords(c.text), c.words) << c.text;
}

TEST(ProcessQuoting, SplitShellWordsRejectsAnUnterminatedQuote)
{
    // Each text leaves a quote open; in the last, the closing double quote is escaped by a
    // backslash.
    for (const char* text : {"'open", "-o \"open", "a'b", "\"a\\\""})
        EXPECT_THROW(Process::splitShellWords(text), Tovra::SyntaxException) << text;
}

TEST_F(ProcessTest, HostileArgumentsArriveByteForByte)
{
    // Covers spaces, quotes, backslash runs, shell and cmd metacharacters, a newline, a tab, an
    // empty string, an option-like word and a multi-byte sequence. The leading "0" is the exit
    // code for the child's echo mode, which prints each argument escaped on its own line.
    const Process::Args hostile = {
        "a b", "\"quoted words\"", "a\"b\"c", "open\"", "tail\\", "C:\\my dir\\", "a\\ b", "x\\\"y", "\\\\\"",
        "$(touch pwned)", "`id`", "; rm -rf /", "a&b|c>d<e^f%PATH%!x!", "*", "~", "line1\nline2", "\ttab",
        "-oProxyCommand=x", "", "\xC3\xBC\xE2\x82\xAC", "x\\ -oProxyCommand=y",
    };
    Process::Args words{"echo", "0"};
    words.insert(words.end(), hostile.begin(), hostile.end());
    std::string output;
    ASSERT_EQ(run(words, output), 0);
    std::string expected;
    // The expected text uses the escaped function from the child's header, so both sides agree on
    // how invisible characters are written.
    for (const auto& arg : hostile) expected += escaped(arg) + "\n";
    EXPECT_EQ(output, expected);
}

TEST_F(ProcessTest, ExecutablePathIsTheProgramsOwn)
{
    std::string output;
    // In "self" mode the child prints its own executable path, which must equal the path it was
    // launched from.
    EXPECT_EQ(run({"self"}, output), 0);
    EXPECT_EQ(output, childPath() + "\n");
}

#ifndef _WIN32
// Windows starts no program from a path past MAX_PATH unless long paths are enabled for the whole
// system, so only the POSIX side can show that a long path comes back whole.
TEST_F(ProcessTest, ExecutablePathIsWholeBeyondMaxPath)
{
    // Over 600 characters: far past the 260 of a MAX_PATH buffer.
    const std::filesystem::path root = std::filesystem::temp_directory_path() / ("tovra-long-" + std::to_string(Process::id()));
    std::error_code ec;
    // A tree left over from an earlier run is removed first, so copy_file does not fail on an
    // existing file.
    std::filesystem::remove_all(root, ec);
    std::filesystem::path deep = root;
    // Five levels of 120 characters, named a to e, make the directory part alone about 600
    // characters.
    for (char c = 'a'; c < 'f'; ++c) deep /= std::string(120, c);
    std::filesystem::create_directories(deep);
    const std::filesystem::path program = deep / std::filesystem::path(childPath()).filename();
    std::filesystem::copy_file(childPath(), program);
    std::string output;
    EXPECT_EQ(run(utf8(program), {"self"}, output), 0);
    EXPECT_EQ(output, utf8(program) + "\n");
    std::filesystem::remove_all(root, ec);
}
#endif

TEST_F(ProcessTest, ExitCodesReachTheParent)
{
    // Each code goes through both the file-based run and a plain launch; 255 is the largest value
    // a POSIX exit status carries. A second wait must return the stored code again.
    for (int code : {0, 1, 255}) {
        std::string output;
        EXPECT_EQ(run({"echo", std::to_string(code)}, output), code);
        const ProcessHandle child = Process::launch(childPath(), {"echo", std::to_string(code)});
        EXPECT_EQ(child.wait(), code);
        EXPECT_EQ(child.wait(), code) << "a second wait returns the same code";
    }
}

TEST_F(ProcessTest, ExtraEnvironmentReachesTheChild)
{
    Process::Options options;
    options.standardOutput = Process::Stream::Pipe;
    // Extra variables are given as NAME=value, and a value containing a space must arrive whole.
    options.extraEnvironment = {"TOVRA_PROCESS_TEST=one two"};
    const ProcessHandle child = Process::launch(childPath(), {"env", "TOVRA_PROCESS_TEST"}, options);
    // With Stream::Pipe, launch stores the read end in options.outputPipe; the test checks that it
    // was set.
    ASSERT_NE(options.outputPipe, -1);
    std::string output;
    char buffer[256];
    // Reading until readPipe returns 0 or less collects everything the child wrote. The pipe is
    // closed before waiting.
    for (long n; (n = Process::readPipe(options.outputPipe, buffer, sizeof buffer)) > 0;) output.append(buffer, n);
    Process::closePipe(options.outputPipe);
    EXPECT_EQ(withoutCarriageReturns(output), "one two\n");
    EXPECT_EQ(child.wait(), 0);
}

TEST_F(ProcessTest, StandardErrorGoesToItsFile)
{
    Process::Options options;
    options.standardOutput = Process::Stream::Null;
    options.standardError = Process::Stream::File;
    options.errorPath = utf8(_path);
    // Only stderr goes to the file here. stdout is discarded, so the file holds just the complaint
    // line.
    EXPECT_EQ(Process::launch(childPath(), {"stderr", "complaint"}, options).wait(), 0);
    std::ifstream in(_path, std::ios::binary);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(withoutCarriageReturns(line), "complaint");
}

TEST_F(ProcessTest, KillEndsARunningChildAndTryWaitIsBounded)
{
    Process::Options options;
    options.standardOutput = Process::Stream::Pipe;
    const ProcessHandle child = Process::launch(childPath(), {"wait"}, options);
    char buffer[16];
    // The child prints "ready" once running, so this read blocks until it is waiting and the later
    // kill hits a live process.
    const long n = Process::readPipe(options.outputPipe, buffer, sizeof buffer);
    EXPECT_EQ(withoutCarriageReturns(std::string(buffer, n > 0 ? std::size_t(n) : 0)), "ready\n");

    int code = -1;
    // A zero limit polls without blocking. The 200 ms wait must return false well under five
    // seconds; the slack allows for a loaded machine.
    EXPECT_FALSE(child.tryWait(0, code));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(child.tryWait(200, code));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "tryWait overran its limit";

    Process::kill(child);
    ASSERT_TRUE(child.tryWait(10000, code)) << "the killed child still runs";
#ifdef _WIN32
    // Windows reports 0 for the killed child. POSIX reports 128 plus signal number 9.
    EXPECT_EQ(code, 0);
#else
    EXPECT_EQ(code, 128 + 9);
#endif
    Process::closePipe(options.outputPipe);
}

TEST_F(ProcessTest, KillOfAnEndedProcessIsNotFound)
{
#ifdef _WIN32
    // Windows keeps an ended process's id alive while any handle names it (Wine a while
    // longer): 3 is never one, as process ids are multiples of four.
    const long pid = 3;
#else
    // The id of a child that has been launched and waited for no longer names a running child
    // here, so kill throws NotFoundException.
    long pid = 0;
    {
        const ProcessHandle child = Process::launch(childPath(), {"echo", "0"});
        child.wait();
        pid = child.id();
    }
#endif
    EXPECT_THROW(Process::kill(pid), Tovra::NotFoundException);
}

// A child that ended on its own just before the kill (a client the user closed while the window
// closes): ending it is no longer needed, which is not an error, and the id it had is not ours
// to signal any more.
TEST_F(ProcessTest, KillOfAChildThatHasEndedIsNotAnError)
{
    // Killing a child that has already been waited for throws nothing, even twice, and its stored
    // exit code stays 0.
    const ProcessHandle child = Process::launch(childPath(), {"echo", "0"});
    EXPECT_EQ(child.wait(), 0);
    EXPECT_NO_THROW(Process::kill(child));
    EXPECT_NO_THROW(Process::kill(child));
    EXPECT_EQ(child.wait(), 0);
}

TEST_F(ProcessTest, MissingProgramCannotBeLaunched)
{
    // A missing program is reported as a SystemException with the path in the message and a
    // nonzero system error code.
    const std::string missing = utf8(std::filesystem::temp_directory_path() / "no-such-program.exe");
    try {
        Process::launch(missing, {});
        FAIL() << "launch of a missing program succeeded";
    } catch (const Tovra::SystemException& e) {
        EXPECT_EQ(e.message(), "Cannot launch process: " + missing);
        EXPECT_NE(e.code(), 0);
    }
}

#ifndef _WIN32
TEST_F(ProcessTest, CommandWithoutSlashIsSearchedInPath)
{
    // A bare name such as sh is looked up along PATH, and its exit status 7 comes back through
    // wait.
    EXPECT_EQ(Process::launch("sh", {"-c", "exit 7"}).wait(), 7);
}
#endif
