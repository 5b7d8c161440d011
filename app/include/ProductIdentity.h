// Who the program is: the strings of its version resource. Windows reads them from the running
// program's own VS_VERSIONINFO; Linux has the same values compiled in from the same source.
//
// Threads: any.
#pragma once

#include <string>

struct ProductIdentity {
    std::string name;             // "Quorvan Helper": captions, the install folder, the shortcut
    std::string version;          // "1.0.0.0"
    std::string originalFilename; // "Quorvex.exe"
    std::string fileDescription;
    std::string companyName;
    std::string legalCopyright;

    // The running program's identity. Windows: SystemException when its version resource cannot
    // be read; a damaged resource leaves the strings empty.
    static ProductIdentity current();
};
