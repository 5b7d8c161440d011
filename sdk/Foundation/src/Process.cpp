// What both platforms share: the text handling of command lines and the launch without options.
#include "Tovra/Process.h"

#include "Tovra/Exception.h"

namespace Tovra {

ProcessHandle::ProcessHandle(std::shared_ptr<ProcessHandleImpl> impl) : _impl(std::move(impl)) {}

ProcessHandle Process::launch(const std::string& command, const Args& args)
{
    Options options;
    return launch(command, args, options);
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Whether the child's own splitting would read the text as anything but this one argument.
// Backslashes are no escape for that splitting unless a double quote follows them, so an
// argument is left as it is only when it holds neither white space nor a double quote: a
// "pre-quoted" or backslash-escaped text is data from the caller, never a way to add arguments.
bool needsQuoting(const std::string& text)
{
    if (text.empty()) return true;
    for (char c : text)
        if (c == '"' || isBlank(c)) return true;
    return false;
}

} // namespace

std::string Process::quoteArgument(const std::string& argument)
{
    if (!needsQuoting(argument)) return argument;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // A run of backslashes is literal unless a quote follows: then each must be doubled
        // and the quote escaped, or the child would read them as escapes.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    // The closing quote makes a trailing run stand before a quote too.
    quoted.append(2 * backslashes, '\\');
    quoted += '"';
    return quoted;
}

std::string Process::commandLine(const std::string& command, const Args& args)
{
    std::string line = quoteArgument(command);
    for (const auto& arg : args) {
        line += ' ';
        line += quoteArgument(arg);
    }
    return line;
}

namespace {

// The word being built; a word exists once any character or quote of it was read, so '' is
// one empty word.
struct WordBuilder {
    Process::Args words;
    std::string word;
    bool started = false;

    void add(char c)
    {
        word += c;
        started = true;
    }
    void finish()
    {
        if (started) words.push_back(word);
        word.clear();
        started = false;
    }
};

// Returns the index of the closing quote.
std::size_t readSingleQuoted(const std::string& text, std::size_t i, WordBuilder& out)
{
    out.started = true;
    for (++i; i < text.size(); ++i) {
        if (text[i] == '\'') return i;
        out.add(text[i]);
    }
    throw SyntaxException("Unterminated single quote in", text);
}

std::size_t readDoubleQuoted(const std::string& text, std::size_t i, WordBuilder& out)
{
    out.started = true;
    for (++i; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') return i;
        if (c == '\\' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == '\n') {
                ++i; // a continued line: both characters vanish
                continue;
            }
            if (next == '\\' || next == '"' || next == '$' || next == '`') {
                out.add(next);
                ++i;
                continue;
            }
        }
        out.add(c);
    }
    throw SyntaxException("Unterminated double quote in", text);
}

} // namespace

Process::Args Process::splitShellWords(const std::string& text)
{
    WordBuilder out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            out.finish();
        } else if (c == '\'') {
            i = readSingleQuoted(text, i, out);
        } else if (c == '"') {
            i = readDoubleQuoted(text, i, out);
        } else if (c == '\\' && i + 1 < text.size()) {
            if (text[++i] != '\n') out.add(text[i]);
        } else {
            // Everything else, the shell's operators and expansion characters included, is a
            // character of the word: these words reach a program, never a shell.
            out.add(c);
        }
    }
    out.finish();
    return out.words;
}

} // namespace Tovra
