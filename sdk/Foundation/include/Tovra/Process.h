// Processes: this one's id, and starting, waiting for and ending child programs.
//
// A command line on Windows is one string that the child splits itself; launch builds it from
// the command and the arguments with quoteArgument, the inverse of the usual splitting of Windows
// programs. On POSIX the arguments reach the child as they are (no shell is involved).
//
// Errors are SystemException subclasses carrying the native error code: "Cannot launch process"
// with the command, "Wait failed for process" and "Cannot get exit code for process" with the
// process id, "cannot kill process" (NoPermissionException when access is denied,
// NotFoundException when there is no such process).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Tovra {

class ProcessHandleImpl;

// Owns the system's handle of a started child (Windows: the process handle; POSIX: the right to
// reap the child). Copies share it; the last copy releases it. Releasing does not end the child.
class ProcessHandle {
public:
    explicit ProcessHandle(std::shared_ptr<ProcessHandleImpl> impl);
    long id() const;
    // Waits without limit and returns the exit code (POSIX: 128 + signal number for a child ended
    // by a signal). May be called again after the child ended; returns the same code.
    int wait() const;
    // Waits at most timeoutMs; true with the exit code when the child has ended.
    bool tryWait(long timeoutMs, int& exitCode) const;

private:
    friend class Process;
    std::shared_ptr<ProcessHandleImpl> _impl;
};

class Process {
public:
    using Args = std::vector<std::string>;

    // Where a child's standard stream goes. Inherit: this process's stream (Windows: duplicated
    // as inheritable when it exists). Null: the null device. Pipe: a pipe whose other end
    // LaunchOptions hands back. File: the file at the path (created or truncated). Standard
    // error as a Pipe shares the output's pipe (outputPipe), in the order the child writes.
    enum class Stream { Inherit, Null, Pipe, File };

    struct Options {
        Stream standardInput = Stream::Inherit;
        Stream standardOutput = Stream::Inherit;
        Stream standardError = Stream::Inherit;
        std::string outputPath; // for Stream::File
        std::string errorPath;  // for Stream::File
        // "NAME=value" entries added to (or replacing those of) this process's environment.
        std::vector<std::string> extraEnvironment;
        // A process group of its own, so that requestTermination reaches the child and not us
        // (Windows: CREATE_NEW_PROCESS_GROUP; the child shares our console).
        bool newProcessGroup = false;
        // Windows: text appended to the command line as it stands, after one space (the child
        // splits it itself). Ignored on POSIX, where arguments are passed one by one.
        std::string rawArgumentTail;
        // Filled by launch for Stream::Pipe: the parent's ends as native descriptors/handles
        // (int on POSIX, HANDLE cast to intptr_t on Windows); the caller closes them with
        // closePipe. -1 when not requested.
        long long outputPipe = -1;
        long long inputPipe = -1;
    };

    static long id();

    // Starts command with the arguments. The child gets this process's current directory and
    // environment (plus Options::extraEnvironment). Windows: creation flags none when this
    // process has a console, else CREATE_NO_WINDOW; a command over 260 characters that is an
    // absolute path is also given as the application name (".EXE" appended without extension).
    static ProcessHandle launch(const std::string& command, const Args& args);
    static ProcessHandle launch(const std::string& command, const Args& args, Options& options);

    // Ends the process at once (Windows: TerminateProcess with exit code 0; POSIX: SIGKILL).
    static void kill(long pid);
    // The same for a child of ours, through its handle. A child that has ended already (it may
    // do so at any moment) is left alone: that is not an error, and its id, which the system
    // may have given to another process by then, is never signalled. May be called from any
    // thread, also while another waits for the child.
    static void kill(const ProcessHandle& handle);
    // Asks the child to end as a user's interrupt would (POSIX: SIGTERM; Windows: a
    // CTRL_BREAK_EVENT to its process group, which needs Options::newProcessGroup).
    static void requestTermination(const ProcessHandle& handle);

    // Reads from / closes a pipe end that launch handed back. read returns 0 at end of data.
    static long readPipe(long long pipe, char* buffer, long size);
    static void closePipe(long long pipe);

    // The quoting of one argument of a Windows command line, the exact inverse of the C
    // runtime's splitting: unchanged when it is not empty and holds neither white space nor a
    // double quote; else in double quotes, each inner quote escaped and each backslash run
    // doubled where it precedes a quote or the end. Text that looks quoted or escaped already
    // is quoted again: an argument is always data and never becomes two. Both platforms (it is
    // plain text handling).
    static std::string quoteArgument(const std::string& argument);
    // The command and each argument, each quoted, separated by one space; an empty argument
    // becomes "" and stays an argument.
    static std::string commandLine(const std::string& command, const Args& args);
    // Splits text into words by the POSIX shell's quoting rules (blanks separate; '…' literal;
    // "…" with \ escaping only \ " $ ` and newline; \ outside quotes escapes the next character)
    // without any expansion: $, `, *, ~, ; and & are plain characters. Throws SyntaxException
    // for an unterminated quote.
    static Args splitShellWords(const std::string& text);
};

} // namespace Tovra
