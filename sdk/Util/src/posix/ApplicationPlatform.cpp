// POSIX: ownership from stat; Unix-style options, "/" separator.
#include "ApplicationPlatform.h"

#include <sys/stat.h>
#include <unistd.h>

namespace Tovra::Util::ApplicationPlatform {

bool ownedByUser(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid()) return false;
    if (st.st_mode & S_IWOTH) return false;
    // Where each user has a group of their own, group-writable is still the user's alone.
    return !(st.st_mode & S_IWGRP) || st.st_gid == ::getegid();
}

char separator() { return '/'; }

bool unixStyleOptions() { return true; }

} // namespace Tovra::Util::ApplicationPlatform
