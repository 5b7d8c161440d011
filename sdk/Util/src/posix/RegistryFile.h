// POSIX: the file that holds one registry root, and the only code that reads or writes it.
//
// HKEY_CURRENT_USER is "$XDG_CONFIG_HOME/quorvan/HKEY_CURRENT_USER.reg" (XDG_CONFIG_HOME
// defaulting to "~/.config"); the other roots are "<system dir>/<ROOT>.reg" with the system
// directory $QUORVAN_SYSTEM_CONFIG_DIR or "/etc/quorvan". The locations are looked up on every
// call, so a changed environment takes effect at once.
//
// Readers hold a shared flock on "<file>.lock" while they read; writers hold it exclusively
// from their read to the rename of a fully written and synced temporary file over the old one,
// so a reader sees the old or the new text and two writers never lose each other's change. A
// writer also removes temporary files that a crashed writer left behind.
#pragma once

#include "RegistryDocument.h"

#include <functional>
#include <string>

namespace Tovra::Util {

class RegistryFile {
public:
    explicit RegistryFile(const std::string& rootName);

    // The document; empty when the file does not exist. DataFormatException for a damaged
    // file, SystemException when it cannot be read.
    RegistryDocument read() const;
    // Reads the document, lets change modify it and writes it back when change returns true.
    // A damaged file throws DataFormatException before change runs and stays as it is; a
    // failed write throws SystemException and leaves the old file.
    void update(const std::function<bool(RegistryDocument&)>& change) const;

    std::string path() const;

private:
    std::string directory() const;

    std::string _rootName;
};

} // namespace Tovra::Util
