// Shared pieces of the log file tests: a temporary directory per test (with a non-ASCII name,
// so every test also covers UTF-8 paths), an injected clock, and file helpers.
#pragma once

#include "Tovra/FilePath.h"
#include "Tovra/DateTime.h"
#include "Tovra/Message.h"
#include "Tovra/Timestamp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <zlib.h>

namespace TovraTest {

namespace fs = std::filesystem;

#ifdef _WIN32
inline const std::string EOL = "\r\n";
#else
inline const std::string EOL = "\n";
#endif

inline std::atomic<Tovra::Timestamp::TimeVal> gFakeNow{0};
inline Tovra::Timestamp::TimeVal fakeNow() { return gFakeNow.load(); }

class LogDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device rd;
        _dir = fs::temp_directory_path() / Tovra::FilePath::fromUTF8("tovra-j\xC3\xB6urnal-" + std::to_string(rd()));
        fs::create_directories(_dir);
    }
    void TearDown() override
    {
        Tovra::Timestamp::setClock(nullptr);
        std::error_code ec;
        fs::remove_all(_dir, ec);
    }

    // The UTF-8 path of a file in the test directory.
    std::string path(const std::string& name) const { return Tovra::FilePath::toUTF8(_dir / Tovra::FilePath::fromUTF8(name)); }
    fs::path fsPath(const std::string& name) const { return _dir / Tovra::FilePath::fromUTF8(name); }

    // Freezes the clock at the given instant.
    static void setNow(const Tovra::Timestamp& ts)
    {
        gFakeNow = ts.epochMicroseconds();
        Tovra::Timestamp::setClock(&fakeNow);
    }
    static Tovra::Timestamp at(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
    {
        return Tovra::DateTime(y, mo, d, h, mi, s, ms).timestamp();
    }

    std::string read(const std::string& name) const
    {
        std::ifstream in(fsPath(name), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void create(const std::string& name, const std::string& content) const
    {
        std::ofstream out(fsPath(name), std::ios::binary);
        out << content;
    }
    bool exists(const std::string& name) const { return fs::exists(fsPath(name)); }
    void setModified(const std::string& name, const Tovra::Timestamp& ts) const
    {
        fs::last_write_time(fsPath(name), Tovra::FilePath::toFileTime(ts));
    }
    std::set<std::string> files() const
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(_dir)) names.insert(Tovra::FilePath::toUTF8(e.path().filename()));
        return names;
    }
    // The lines of a file written with the platform's line ending.
    static std::string lines(const std::vector<std::string>& texts)
    {
        std::string s;
        for (const auto& t : texts) s += t + EOL;
        return s;
    }
    std::string gunzip(const std::string& name) const
    {
        const std::string packed = read(name);
        z_stream z{};
        EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
        z.avail_in = uInt(packed.size());
        std::string out;
        char buf[4096];
        int rc = Z_OK;
        while (rc == Z_OK) {
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            rc = inflate(&z, Z_NO_FLUSH);
            out.append(buf, sizeof buf - z.avail_out);
        }
        inflateEnd(&z);
        EXPECT_EQ(rc, Z_STREAM_END) << name;
        return out;
    }

    static Tovra::Message msg(const std::string& text) { return Tovra::Message("test", text, Tovra::Message::PRIO_INFORMATION); }

    fs::path _dir;
};

} // namespace TovraTest
