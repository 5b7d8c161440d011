// The program's built-in logging defaults, read as property text into a layered configuration
// together with a configuration file that switches logging on, produce log lines in the
// expanded file path with the default pattern; without that file nothing is written.
#include "Tovra/Logger.h"
#include "Tovra/Util/LayeredConfiguration.h"
#include "Tovra/Util/LoggingConfigurator.h"
#include "Tovra/Util/MapConfiguration.h"
#include "Tovra/Util/PropertyFileConfiguration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using namespace Tovra;
using namespace Tovra::Util;

namespace {

// The root logger starts on the null channel at level none, so nothing is logged until a later
// layer overrides those two keys. The file channel is defined but unused until the root is routed
// to it. Its path needs system.tempHomeDir and application.baseName, which the fixture's
// application layer supplies. The \r\n line endings put Windows-style text through the property
// parser.
const char* const BUILT_IN_DEFAULTS =
    "logging.loggers.root.channel = null\r\n"
    "logging.loggers.root.level = none\r\n"
    "\r\n"
    "logging.channels.null.class = NullChannel\r\n"
    "\r\n"
    "logging.channels.file.class = FileChannel\r\n"
    "logging.channels.file.pattern = %L%Y-%m-%d %H:%M:%S.%i [%p] %s<%I>: %t\r\n"
    "logging.channels.file.path = ${system.tempHomeDir}/${application.baseName}.log\r\n"
    "logging.channels.file.rotation = 1024K\r\n"
    "logging.channels.file.archive = number\r\n"
    "logging.channels.file.purgeCount = 5\r\n";

// Each test builds its own layered stack and temporary directory. The root logger is process-wide,
// so its channel and level are saved before a test configures it and restored afterwards.
class BuiltInLoggingDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The random seed and the test name keep runs and tests from sharing a directory;
        // remove_all clears anything left by an earlier run.
        _dir = std::filesystem::temp_directory_path() /
               ("tovra-defaults-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(_dir);
        std::filesystem::create_directories(_dir);
        _savedChannel = Logger::root().getChannel();
        _savedLevel = Logger::root().getLevel();

        // The application's own layer supplies the two keys the path refers to.
        AutoPtr<MapConfiguration> app(new MapConfiguration);
        app->setString("system.tempHomeDir", _dir.generic_string());
        app->setString("application.baseName", "Quorvex");
        // Priority -100 puts this layer ahead of every other, and true makes it the writeable one.
        _config->add(app, -100, true);
        std::istringstream defaults(BUILT_IN_DEFAULTS);
        // Priority 1 puts the defaults behind a config file added at 0, so the file's keys
        // override them.
        _config->add(new PropertyFileConfiguration(defaults), 1);
    }

    void TearDown() override
    {
        // The empty name addresses the root logger.
        Logger::setChannel("", _savedChannel);
        Logger::setLevel("", _savedLevel);
        std::filesystem::remove_all(_dir);
    }

    // Adds the text at priority 0, between the application layer and the built-in defaults.
    void addConfigFile(const std::string& text)
    {
        std::istringstream in(text);
        _config->add(new PropertyFileConfiguration(in), 0);
    }

    // The path the default ${system.tempHomeDir}/${application.baseName}.log expands to with the
    // fixture's values.
    std::filesystem::path logPath() const { return _dir / "Quorvex.log"; }

    std::filesystem::path _dir;
    AutoPtr<LayeredConfiguration> _config{new LayeredConfiguration};
    Channel::Ptr _savedChannel;
    int _savedLevel = 0;
};

} // namespace

TEST_F(BuiltInLoggingDefaultsTest, LoggingIsOffWithTheDefaultsAlone)
{
    LoggingConfigurator().configure(_config);
    // Level none from the defaults reads back as 0.
    EXPECT_EQ(Logger::root().getLevel(), 0);
    // Even a fatal message is dropped, so the file channel never creates its file.
    Logger::get("Tunnel").fatal("not written anywhere");
    EXPECT_FALSE(std::filesystem::exists(logPath()));
}

TEST_F(BuiltInLoggingDefaultsTest, AConfigFileRoutesTheRootToTheFileChannel)
{
    addConfigFile("logging.loggers.root.channel = file\nlogging.loggers.root.level = information\n");
    LoggingConfigurator().configure(_config);

    Logger& logger = Logger::get("Porthaul.LocalPortForwarder");
    logger.information("listening on 127.0.0.1:2222");
    // Debug is below information, so only one line should reach the file.
    logger.debug("below the level");
    Logger::root().getChannel()->close();

    std::ifstream in(logPath(), std::ios::binary);
    ASSERT_TRUE(in.good()) << logPath();
    std::stringstream content;
    content << in.rdbuf();
    // regex_match must match the whole content, so exactly one line is allowed. \r?\n accepts
    // either line ending, and <\d+> accepts any number the pattern writes there.
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[Information\] )"
                          R"(Porthaul\.LocalPortForwarder<\d+>: listening on 127\.0\.0\.1:2222\r?\n)");
    EXPECT_TRUE(std::regex_match(content.str(), line)) << content.str();
}
