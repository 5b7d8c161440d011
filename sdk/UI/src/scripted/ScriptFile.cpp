// The script file format of the scripted back end (described in ScriptedBackend.h).
#include "Tovra/Environment.h"
#include "Tovra/Exception.h"
#include "Tovra/NumberParser.h"
#include "Tovra/String.h"
#include "Tovra/UI/ScriptedBackend.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace Tovra::UI {

namespace {

using Step = std::function<void(ScriptedDialog&)>;

// Splits off the first blank-separated word; the rest keeps its inner spaces.
std::string nextWord(std::string& rest)
{
    // Spaces and tabs are the only blanks, and a line of nothing but blanks gives an empty word
    // and leaves nothing behind.
    std::size_t start = rest.find_first_not_of(" \t");
    if (start == std::string::npos) {
        rest.clear();
        return {};
    }
    std::size_t end = rest.find_first_of(" \t", start);
    std::string word = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Only the one blank after the word is dropped, so "set 12  two words" leaves " two words" as
    // the text, second space included.
    rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
    return word;
}

// Holds one line's unread remainder: each call consumes words from its front, and every failure
// names the source and the line number.
struct LineParser {
    std::string source;
    int lineNumber = 0;
    std::string rest;

    [[noreturn]] void fail(const std::string& what) const
    {
        throw SyntaxException(source + ":" + std::to_string(lineNumber) + ": " + what);
    }
    std::string word(const char* what)
    {
        std::string w = nextWord(rest);
        if (w.empty()) fail(std::string("missing ") + what);
        return w;
    }
    int number(const char* what)
    {
        int value = 0;
        if (!NumberParser::tryParse(word(what), value)) fail(std::string("not a number: ") + what);
        return value;
    }
    void end()
    {
        // Catches stray words after a command's arguments; commands that take the rest of the line
        // as text skip this call.
        if (!nextWord(rest).empty()) fail("unexpected text at the end of the line");
    }
};

Result parseAnswer(LineParser& p)
{
    std::string a = p.word("answer");
    if (a == "ok") return Result::OK;
    if (a == "yes") return Result::Yes;
    if (a == "no") return Result::No;
    if (a == "cancel") return Result::Cancel;
    // fail never returns, so no value is needed after it.
    p.fail("answer must be ok, yes, no or cancel");
}

Step parseStep(ScriptedBackend& backend, const std::string& command, LineParser& p)
{
    // Captured by steps that fail while the script runs, so their error still points to the script
    // line.
    std::string where = p.source + ":" + std::to_string(p.lineNumber);
    if (command == "set") {
        int id = p.number("control id");
        // The text is the rest of the line as it stands, inner and trailing blanks included, and
        // it may be empty.
        std::string text = p.rest;
        return [id, text](ScriptedDialog& d) { d.type(id, text); };
    }
    if (command == "setenv") {
        int id = p.number("control id");
        std::string variable = p.word("variable");
        p.end();
        return [id, variable, where](ScriptedDialog& d) {
            const char* value = std::getenv(variable.c_str());
            if (!value) throw NotFoundException(where + ": environment variable not set", variable);
            // The secret is typed once; left in the environment, every client program started
            // later would inherit it.
            std::string secret = value;
            Tovra::Environment::unset(variable);
            d.type(id, secret);
            wipe(secret);
        };
    }
    if (command == "click" || command == "print") {
        int id = p.number("control id");
        p.end();
        if (command == "click") return [id](ScriptedDialog& d) { d.click(id); };
        return [id, &backend](ScriptedDialog& d) {
            // Printed to the back end's stream when one is set; the text of a password box is
            // masked.
            std::ostream& out = backend.output() ? *backend.output() : std::cout;
            out << "[" << d.caption() << "] " << id << " = " << (d.password(id) ? "********" : d.text(id)) << std::endl;
        };
    }
    if (command == "select") {
        int id = p.number("control id");
        int index = p.number("item index");
        p.end();
        return [id, index](ScriptedDialog& d) { d.select(id, index); };
    }
    if (command == "answer") {
        Result answer = parseAnswer(p);
        p.end();
        // Inside a dialog block the answer is queued only when the step runs, behind any answers
        // already queued.
        return [answer, &backend](ScriptedDialog&) { backend.answerMessageBox(answer); };
    }
    if (command == "file") {
        std::string path = p.rest;
        return [path, &backend](ScriptedDialog&) { backend.answerFileDialog(path); };
    }
    if (command == "file-cancel") {
        p.end();
        return [&backend](ScriptedDialog&) { backend.answerFileDialog(std::nullopt); };
    }
    if (command == "tick") {
        // With nothing after "tick" the count is 1, and ticking stops early once the dialog has
        // ended.
        int count = p.rest.find_first_not_of(" \t") == std::string::npos ? 1 : p.number("count");
        p.end();
        return [count](ScriptedDialog& d) {
            for (int i = 0; i < count && !d.ended(); ++i) d.tick();
        };
    }
    if (command == "wait") {
        int seconds = p.number("seconds");
        int id = p.number("control id");
        std::string text = p.rest;
        // The seconds come first, then the control id, then the rest as text: "wait 10 5 Done"
        // gives 10 seconds, control 5 and the text "Done".
        return [seconds, id, text](ScriptedDialog& d) { d.tickUntil(id, text, std::chrono::seconds(seconds)); };
    }
    // The commands below take no arguments, so anything after them is an error before the name is
    // even checked.
    p.end();
    if (command == "enter") return [](ScriptedDialog& d) { d.enter(); };
    if (command == "escape") return [](ScriptedDialog& d) { d.escape(); };
    if (command == "close") return [](ScriptedDialog& d) { d.command(WindowCommand::Close); };
    if (command == "about") return [](ScriptedDialog& d) { d.command(WindowCommand::About); };
    p.fail("unknown command \"" + command + "\"");
}

} // namespace

void ScriptedBackend::loadScriptFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw OpenFileException(path);
    loadScript(in, path);
}

void ScriptedBackend::loadScript(std::istream& in, const std::string& sourceName)
{
    // Script output needs a stream, so standard output is set when none is; this also switches on
    // the back end's echo of labels and boxes.
    if (!_out) _out = &std::cout;
    // Holds one entry per "dialog" line in file order, each with the steps that follow it.
    std::vector<std::pair<int, std::vector<Step>>> ordered;
    LineParser p{sourceName};
    std::string line;
    while (std::getline(in, line)) {
        ++p.lineNumber;
        // Drops the carriage return of a line ending in CR LF, since the file is read in binary
        // mode.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        p.rest = line;
        std::string command = nextWord(p.rest);
        if (command.empty() || command[0] == '#') continue;
        if (command == "dialog") {
            int templateId = p.number("template id");
            p.end();
            ordered.emplace_back(templateId, std::vector<Step>());
            continue;
        }
        if (ordered.empty()) {
            // A box can come before any dialog (a question about the link): its answer is
            // queued at once.
            if (command != "answer") p.fail("a \"dialog\" line must come first");
            answerMessageBox(parseAnswer(p));
            p.end();
            continue;
        }
        ordered.back().second.push_back(parseStep(*this, command, p));
    }
    // Registered in file order, so two blocks for one template id serve its first and second
    // opening in turn.
    for (auto& [templateId, steps] : ordered) {
        onDialog(templateId, [steps = std::move(steps)](ScriptedDialog& d) {
            // All of a block's steps run in order inside the one script given to the dialog.
            for (const auto& step : steps) step(d);
        });
    }
}

} // namespace Tovra::UI
