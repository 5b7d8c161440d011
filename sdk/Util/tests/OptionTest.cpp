/*
 * Tests command-line option parsing. An option set holds definitions with full and short names,
 * argument rules, groups and repeat rules. A parser consumes one argument at a time and then
 * checks required options. Windows style takes "/name", "/name:value" or "/name=value" with
 * case-insensitive prefixes, while Unix style takes "--name" and "-x". A helper turns each run
 * into one string of taken options, left-over arguments or the first error, so cases fit in
 * tables. Duplicate definitions, callbacks carried by copies, and an integer range validator are
 * also covered.
 */
#include "Tovra/Util/OptionException.h"
#include "Tovra/Util/OptionParser.h"
#include "Tovra/Util/OptionSet.h"
#include "Tovra/Util/Validator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tovra::Util;

namespace {

// The three actions of the program: one group, no argument.
OptionSet actionOptions()
{
    OptionSet set;
    // All three share the group "action", so a command line may hold at most one of them; giving
    // the same one twice is also refused.
    set.addOption(Option("install", "i", "install the program").group("action"));
    set.addOption(Option("uninstall", "u", "remove the program").group("action"));
    set.addOption(Option("configure", "c", "change the settings").group("action"));
    return set;
}

OptionSet argumentOptions()
{
    OptionSet set;
    set.addOption(Option("output", "o").argument("file"));
    // The false makes the argument optional, so "/level" alone yields an empty value.
    set.addOption(Option("level", "l").argument("n", false));
    // Only "include" may be repeated; any other option given twice is an error.
    set.addOption(Option("include", "I").argument("dir").repeatable(true));
    set.addOption(Option("quiet", "q"));
    set.addOption(Option("verbose", "v"));
    // "verbose" and "version" share the prefix "ver", which makes "/ver" ambiguous while "/verb"
    // is unique.
    set.addOption(Option("version", "V"));
    return set;
}

// Runs a whole command line (without the command) through a parser and describes the outcome:
// "name=value" per consumed option, "[arg]" per argument left to the program, all joined by
// spaces, or the display text of the first exception.
std::string parse(const OptionSet& set, const std::vector<std::string>& args, bool unixStyle = false)
{
    OptionParser parser(set);
    parser.setUnixStyle(unixStyle);
    std::string out;
    try {
        for (const std::string& arg : args) {
            std::string name, value;
            // false means the argument is not an option and goes to the program. true with an
            // empty name means it was taken but completed nothing, as when an option waits for its
            // separate value.
            if (!parser.process(arg, name, value)) out += "[" + arg + "] ";
            else if (!name.empty()) out += name + "=" + value + " ";
        }
        // Runs after the last argument, so a required option that never came, or an option still
        // waiting for its value, is reported here.
        parser.checkRequired();
    } catch (const Tovra::Exception& exc) {
        return exc.displayText();
    }
    // Drops the space the loop appended after the last item.
    if (!out.empty()) out.pop_back();
    return out;
}

struct Case {
    std::vector<std::string> args;
    std::string expected;
};

} // namespace

TEST(OptionTest, WindowsStyleActionOptions)
{
    const OptionSet set = actionOptions();
    // "/installer" is longer than every name, so it is not a prefix of any and counts as unknown.
    // Text that does not start with "/", including an empty string, "-" forms and a URL, is left
    // to the program.
    const Case cases[] = {
        {{"/install"}, "install="},
        {{"/INSTALL"}, "install="},
        {{"/inst"}, "install="},
        {{"/i"}, "install="},
        {{"/Uninst"}, "uninstall="},
        {{"/"}, "Empty option specified"},
        {{"/bogus"}, "Unknown option specified: bogus"},
        {{"/installer"}, "Unknown option specified: installer"},
        {{"/install:x"}, "Unexpected option argument: install:x"},
        {{"/inst=x"}, "Unexpected option argument: inst=x"},
        {{"/install", "/configure"}, "Incompatible options: configure"},
        {{"/install", "/install"}, "Incompatible options: install"},
        {{"quorvan+wss://host/?app=ssh"}, "[quorvan+wss://host/?app=ssh]"},
        {{"", "-install", "--install"}, "[] [-install] [--install]"},
        {{"link", "/configure", "other"}, "[link] configure= [other]"},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(set, c.args), c.expected) << c.args.front();
}

TEST(OptionTest, WindowsStyleArguments)
{
    const OptionSet set = argumentOptions();
    // "/output" followed by "/next" takes "/next" as its value because a required argument is
    // pending. When the input ends with that argument still pending, it becomes a missing-argument
    // error.
    const Case cases[] = {
        {{"/output:a.txt"}, "output=a.txt"},
        {{"/OUT=a=b"}, "output=a=b"},
        {{"/output:"}, "output="},
        {{"/output", "/next"}, "output=/next"},
        {{"/output"}, "Missing option argument: output requires file"},
        {{"/level"}, "level="},
        {{"/level:3"}, "level=3"},
        {{"/include:a", "/include", "b"}, "include=a include=b"},
        {{"/quiet", "/q"}, "Option must not be given more than once: quiet"},
        {{"/ver"}, "Ambiguous option specified: ver"},
        {{"/verb"}, "verbose="},
        {{"/version"}, "version="},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(set, c.args), c.expected) << c.args.front();
}

TEST(OptionTest, ExactNameWinsOverAbbreviationInEitherOrder)
{
    // Definition order does not matter. An exact name wins over a longer name it is a prefix of,
    // while "/conf", a prefix of both, stays ambiguous.
    OptionSet shortFirst;
    shortFirst.addOption(Option("config"));
    shortFirst.addOption(Option("configure"));
    OptionSet longFirst;
    longFirst.addOption(Option("configure"));
    longFirst.addOption(Option("config"));
    for (const OptionSet* set : {&shortFirst, &longFirst}) {
        EXPECT_EQ(parse(*set, {"/config"}), "config=");
        EXPECT_EQ(parse(*set, {"/CONFIGURE"}), "configure=");
        EXPECT_EQ(parse(*set, {"/conf"}), "Ambiguous option specified: conf");
    }
}

TEST(OptionTest, RequiredOptionMustBeGiven)
{
    OptionSet set;
    // The fourth constructor argument marks "mode" as required.
    set.addOption(Option("mode", "m", "", true).argument("name"));
    set.addOption(Option("quiet", "q"));
    EXPECT_EQ(parse(set, {"/quiet"}), "Required option not specified: mode");
    EXPECT_EQ(parse(set, {"/mode:x"}), "mode=x");
    // A required argument still pending at the end is reported after the required options.
    EXPECT_EQ(parse(set, {"/mode"}), "Missing option argument: mode requires name");
}

TEST(OptionTest, UnixStyle)
{
    const OptionSet set = argumentOptions();
    // "-oa" attaches the value directly to the short name. "-qq" reads as "q" with the argument
    // "q", which a flag refuses. "--" ends option processing so later arguments pass through, and
    // "---" is read as the full name "-".
    const Case cases[] = {
        {{"--output=a"}, "output=a"},
        {{"--out", "a"}, "output=a"},
        {{"-oa"}, "output=a"},
        {{"-o", "a"}, "output=a"},
        {{"-o"}, "Missing option argument: output requires file"},
        {{"-I", "x", "-Iy"}, "include=x include=y"},
        {{"-q"}, "quiet="},
        {{"-qq"}, "Unexpected option argument: qq"},
        {{"-x"}, "Unknown option specified: x"},
        {{"-", "plain", "/quiet"}, "[-] [plain] [/quiet]"},
        {{"--quiet", "--", "--verbose", "-o"}, "quiet= [--verbose] [-o]"},
        {{"---"}, "Unknown option specified: -"},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(set, c.args, true), c.expected) << c.args.front();
}

TEST(OptionTest, OptionSetRefusesBadDefinitions)
{
    OptionSet set;
    set.addOption(Option("install"));
    try {
        // The same full name is refused even with a different short name, and the exception
        // message carries the name.
        set.addOption(Option("install", "x"));
        FAIL() << "duplicate accepted";
    } catch (const DuplicateOptionException& exc) {
        EXPECT_EQ(exc.message(), "install");
    }
    // Names differing in case are distinct definitions.
    set.addOption(Option("Install"));
    try {
        set.addOption(Option(""));
        FAIL() << "empty name accepted";
    } catch (const Tovra::AssertionViolationException& exc) {
        EXPECT_EQ(exc.message(), "!option.fullName().empty()");
    }
    // Only "install" and "Install" were kept; both refused additions left the set unchanged.
    EXPECT_EQ(set.size(), 2u);
}

namespace {

// A callback target that records each call as "name=value".
struct Recorder {
    std::vector<std::string> calls;
    void handle(const std::string& name, const std::string& value) { calls.push_back(name + "=" + value); }
};

} // namespace

TEST(OptionTest, CopiesOwnTheirCallbackClone)
{
    Recorder recorder;
    Option copy;
    {
        Option original("install");
        original.callback(OptionCallback<Recorder>(&recorder, &Recorder::handle));
        // Assignment clones the callback instead of sharing it, so the copy holds a different
        // pointer that still works after the original is destroyed.
        copy = original;
        EXPECT_NE(copy.callback(), original.callback());
    }
    ASSERT_NE(copy.callback(), nullptr);
    copy.callback()->invoke("install", "x");
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"install=x"});

    try {
        // A null target object fails the constructor's assertion, whose message names the
        // parameter "pObject".
        OptionCallback<Recorder> bad(nullptr, &Recorder::handle);
        FAIL() << "null object accepted";
    } catch (const Tovra::AssertionViolationException& exc) {
        EXPECT_EQ(exc.message(), "pObject");
    }
}

TEST(OptionTest, IntValidatorChecksSyntaxAndRange)
{
    // Accepts integers from 1 to 65535 inclusive.
    const Option option = Option("port").argument("n").validator(new IntValidator(1, 65535));
    option.validator()->validate(option, "1");
    // "65,535" passes, so a digit-group comma is allowed in the number.
    option.validator()->validate(option, "65,535");
    try {
        option.validator()->validate(option, "0");
        FAIL();
    } catch (const InvalidOptionArgumentException& exc) {
        EXPECT_EQ(exc.message(), "argument for port must be in range 1 to 65535");
    }
    // Trailing non-digits make the argument invalid.
    EXPECT_THROW(option.validator()->validate(option, "12x"), InvalidOptionArgumentException);
}
