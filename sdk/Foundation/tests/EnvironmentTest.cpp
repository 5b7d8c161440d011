/*
 * Tests for Environment's lookup, expansion and removal of variables. Before each test the fixture
 * uses the platform's own call, not Environment, to set one variable to a value, set one to an
 * empty string and make sure a third is absent. It removes the first two afterwards. The same
 * expansion table runs on every platform, and on Windows a further test checks the length limit of
 * the system's expansion.
 */
#include "Tovra/Environment.h"

#include "Tovra/Exception.h"

#include <gtest/gtest.h>

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

using namespace Tovra;

namespace {

// A null value removes the variable. On POSIX, setenv with overwrite 1 replaces an existing value.
void setVariable(const char* name, const char* value)
{
#ifdef _WIN32
    ::SetEnvironmentVariableA(name, value);
#else
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
#endif
}

class EnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setVariable("TOVRA_ENV_A", "alpha");
        setVariable("TOVRA_ENV_EMPTY", "");
        // Removing it here guards against a value inherited from the process's own environment.
        setVariable("TOVRA_ENV_UNSET", nullptr);
    }
    void TearDown() override
    {
        setVariable("TOVRA_ENV_A", nullptr);
        setVariable("TOVRA_ENV_EMPTY", nullptr);
    }
};

} // namespace

TEST_F(EnvironmentTest, GetAndHas)
{
    EXPECT_TRUE(Environment::has("TOVRA_ENV_A"));
    EXPECT_EQ(Environment::get("TOVRA_ENV_A"), "alpha");
    EXPECT_FALSE(Environment::has("TOVRA_ENV_UNSET"));
    // The two-argument get returns the default for an absent variable. The one-argument form
    // throws NotFoundException with the name as its message.
    EXPECT_EQ(Environment::get("TOVRA_ENV_UNSET", "fallback"), "fallback");
    try {
        Environment::get("TOVRA_ENV_UNSET");
        FAIL() << "no exception";
    } catch (const NotFoundException& e) {
        EXPECT_EQ(e.message(), "TOVRA_ENV_UNSET");
    }
}

// The same table on both platforms: Linux follows the rules of the Windows expansion.
TEST_F(EnvironmentTest, ExpandReplacesReferencesToSetVariablesOnly)
{
    const struct {
        const char* text;
        const char* expanded;
    } cases[] = {
        {"%TOVRA_ENV_A%\\bin", "alpha\\bin"},
        {"x%TOVRA_ENV_A%y%TOVRA_ENV_A%", "xalphayalpha"},
        {"%TOVRA_ENV_UNSET%\\bin", "%TOVRA_ENV_UNSET%\\bin"},
        {"%TOVRA_ENV_UNSET%TOVRA_ENV_A%", "%TOVRA_ENV_UNSET%TOVRA_ENV_A%"},
        {"%TOVRA_ENV_UNSET%%TOVRA_ENV_A%", "%TOVRA_ENV_UNSET%alpha"},
        {"100%", "100%"},
        {"%%", "%%"},
        {"no references", "no references"},
        {"", ""},
    };
    // A reference to an unset variable stays as written, and its closing percent sign never opens
    // another reference. So "%UNSET%A%" stays whole while "%UNSET%%A%" expands its second
    // reference. A lone or doubled percent sign is left alone.
    for (const auto& c : cases) EXPECT_EQ(Environment::expand(c.text), c.expanded) << c.text;
}

#ifdef _WIN32
// The system's expansion stops at 32,767 UTF-16 units; a text that would need them all comes
// back unexpanded rather than cut.
TEST_F(EnvironmentTest, TooLongAnExpansionLeavesTheText)
{
    const std::string big(20000, 'x');
    setVariable("TOVRA_ENV_BIG", big.c_str());
    EXPECT_EQ(Environment::expand("%TOVRA_ENV_BIG%"), big);
    // Two copies would need 40,000 characters, past the limit, so the text comes back unchanged.
    EXPECT_EQ(Environment::expand("%TOVRA_ENV_BIG%%TOVRA_ENV_BIG%"), "%TOVRA_ENV_BIG%%TOVRA_ENV_BIG%");
    setVariable("TOVRA_ENV_BIG", nullptr);
}
#endif

TEST_F(EnvironmentTest, UnsetRemovesTheVariableForThisProcessAndItsChildren)
{
    Environment::unset("TOVRA_ENV_A");
    EXPECT_FALSE(Environment::has("TOVRA_ENV_A"));
    EXPECT_EQ(std::getenv("TOVRA_ENV_A"), nullptr) << "the C runtime's copy too";
    // Once removed, a reference to the variable stays unexpanded like any other unset one.
    EXPECT_EQ(Environment::expand("%TOVRA_ENV_A%"), "%TOVRA_ENV_A%");
    Environment::unset("TOVRA_ENV_UNSET"); // not set: nothing happens
}
