// Which archives a FileChannel deletes after each rotation. The archives of path p are the
// entries of p's directory whose names begin with p's file name followed by "." (compressed
// or not; never the live file). Errors while purging are ignored.
#pragma once

#include "Tovra/Timespan.h"

#include <filesystem>
#include <string>
#include <vector>

namespace Tovra {

class PurgeStrategy {
public:
    virtual ~PurgeStrategy();
    virtual void purge(const std::string& path) = 0;

protected:
    // The archives of path in directory order; empty when the directory cannot be read.
    static std::vector<std::filesystem::path> list(const std::string& path);
};

// Deletes archives whose last-modified time is at least the age in the past.
class PurgeByAgeStrategy : public PurgeStrategy {
public:
    explicit PurgeByAgeStrategy(const Timespan& age);
    void purge(const std::string& path) override;

private:
    Timespan _age;
};

// Keeps at most count archives, deleting the ones modified longest ago.
class PurgeByCountStrategy : public PurgeStrategy {
public:
    // Throws InvalidArgumentException for count < 1.
    explicit PurgeByCountStrategy(int count);
    void purge(const std::string& path) override;

private:
    int _count;
};

} // namespace Tovra
