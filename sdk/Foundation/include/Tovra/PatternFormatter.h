// Formats a message by a printf-like pattern: "%" and one specifier letter per field, e.g.
// "%Y-%m-%d %H:%M:%S.%i [%p] %s: %t". The date and time letters are those of DateTimeFormatter;
// the message letters are
//   %s source  %t text  %l priority number  %p priority name  %q its first letter
//   %P process id  %T thread name  %I thread id  %N computer name
//   %U source file  %O its file-name part  %u source line  %E seconds since 1970
//   %v[n] source fitted to n characters (padded on the right, or its last n characters)
//   %[name] message parameter  %L local time from here on
// Any other letter, "%" included, writes nothing. Times are UTC unless "times" is "local".
//
// Properties: "pattern"; "times" ("local" or anything else for UTC); "priorityNames" (eight
// names separated by "," or ";", for priorities 1 to 8). Set the properties before the formatter
// is shared; format() itself may run on several threads at once.
#pragma once

#include "Tovra/Formatter.h"

#include <string>
#include <vector>

namespace Tovra {

class PatternFormatter : public Formatter {
public:
    using Ptr = AutoPtr<PatternFormatter>;

    PatternFormatter();
    explicit PatternFormatter(const std::string& pattern);

    // Throws SyntaxException for a "priorityNames" value that is not eight names,
    // PropertyNotSupportedException for other names.
    void setProperty(const std::string& name, const std::string& value) override;
    std::string getProperty(const std::string& name) const override;

    // Appends. Throws AssertionViolationException for %p or %q of a priority outside 1 to 8,
    // SystemException from %N when the computer name is unavailable.
    void format(const Message& msg, std::string& text) override;

private:
    struct Action {
        std::string prepend;
        char key = 0; // 0: trailing literal only
        int length = 0;
        std::string property;
    };

    void parsePattern();
    void parsePriorityNames();
    const std::string& priorityName(int prio) const;

    std::vector<Action> _actions;
    std::string _pattern;
    std::string _priorityNames;
    bool _localTime = false;
    std::string _names[9];
};

} // namespace Tovra
