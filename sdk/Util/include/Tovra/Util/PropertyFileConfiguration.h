// A configuration read from property text ("key = value" lines).
//
// Syntax, one entry at a time until end of input: white space (space, TAB, LF, VT, FF, CR) is
// skipped; a line whose first character is "#" or "!" is a comment; otherwise the key runs up to
// the first "=", ":" or line end and knows no escapes. After "=" or ":" the value runs to an
// unescaped line end (LF or CR), a NUL, or the end of input, with the escapes \t \r \n \f, a
// backslash before a line end continuing the value on the next line (CR LF counts as one line
// end), and a backslash before any other character giving that character. Key and value are
// trimmed at both ends; leading white space of a continuation line stays inside the value. A key
// alone gets an empty value; a later entry for the same key replaces the earlier one. Property
// text never fails to parse.
#pragma once

#include "Tovra/Util/MapConfiguration.h"

#include <istream>
#include <string>

namespace Tovra::Util {

class PropertyFileConfiguration : public MapConfiguration {
public:
    using Ptr = AutoPtr<PropertyFileConfiguration>;

    PropertyFileConfiguration();
    explicit PropertyFileConfiguration(std::istream& istr);
    // Throws OpenFileException with the path when the file cannot be opened.
    explicit PropertyFileConfiguration(const std::string& path);

    // Replaces the whole content by what the stream holds, under the configuration's mutex.
    void load(std::istream& istr);
    // Throws OpenFileException with the path; the content is then left unchanged.
    void load(const std::string& path);

protected:
    ~PropertyFileConfiguration() override;

private:
    void parseEntry(std::istream& istr);
};

} // namespace Tovra::Util
