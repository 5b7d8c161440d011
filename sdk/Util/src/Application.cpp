/*
 * Runs an application's lifecycle over a layered configuration, an ordered subsystem list and an
 * option set. The constructor builds the system and application layers and registers itself as the
 * only instance. init copies the arguments into "application.*" keys, derives the executable's
 * paths and parses the command line, leaving unconsumed arguments for main. run initializes the
 * subsystems in order, calls main, uninitializes them in reverse order and returns an exit code
 * that shows which stage failed. Configuration files are found by walking up from a directory.
 */
#include "Tovra/Util/Application.h"

#include "ApplicationPlatform.h"
#include "Tovra/ConsoleChannel.h"
#include "Tovra/Environment.h"
#include "Tovra/FilePath.h"
#include "Tovra/UnicodeConverter.h"
#include "Tovra/Util/IniFileConfiguration.h"
#include "Tovra/Util/LoggingSubsystem.h"
#include "Tovra/Util/MapConfiguration.h"
#include "Tovra/Util/OptionParser.h"
#include "Tovra/Util/PropertyFileConfiguration.h"
#include "Tovra/Util/SystemConfiguration.h"

#include <exception>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace Tovra::Util {

namespace {

// "/opt/tool" gives "/opt/tool" plus the separator. A trailing "/" is accepted on every platform,
// and an empty string gives the separator alone.
std::string withSeparator(const std::string& dir)
{
    const char sep = ApplicationPlatform::separator();
    return (!dir.empty() && (dir.back() == sep || dir.back() == '/')) ? dir : dir + sep;
}

} // namespace

Application* Application::_pInstance = nullptr;

Application::Application()
    : _pConfig(new LayeredConfiguration), _pLogger(&Logger::get("ApplicationStartup"))
{
    setup();
}

// Clearing the pointer lets a later Application pass the assertion in setup.
Application::~Application() { _pInstance = nullptr; }

void Application::setup()
{
    // Checked before anything global changes, so a refused second instance leaves the first intact.
    tovra_assert(_pInstance == 0);
    _pConfig->add(new SystemConfiguration, PRIO_SYSTEM, false);
    _pConfig->add(new MapConfiguration, PRIO_APPLICATION, true);
    // As the first subsystem, logging is initialized before every subsystem added later and
    // uninitialized after all of them.
    addSubsystem(new LoggingSubsystem);
    _unixStyle = ApplicationPlatform::unixStyleOptions();
    _pInstance = this;
    // The startup logger was created before the root had a channel and copied none, so without
    // this a failure of initialize (exit code 78) would be logged nowhere.
    Channel::Ptr pConsole(new ConsoleChannel);
    Logger::root().setChannel(pConsole);
    _pLogger->setChannel(pConsole);
}

Application& Application::instance()
{
    tovra_check_ptr(_pInstance);
    return *_pInstance;
}

const char* Application::name() const { return "Application"; }

void Application::addSubsystem(Subsystem* pSubsystem) { _subsystems.push_back(Subsystem::Ptr(pSubsystem)); }

void Application::init(int argc, wchar_t* argv[])
{
    ArgVec args;
    for (int i = 0; i < argc; ++i) args.push_back(UnicodeConverter::fromWide(argv[i]));
    init(args);
}

void Application::init(int argc, char* argv[]) { init(ArgVec(argv, argv + argc)); }

// The arguments must include at least the command itself. {"tool", "-v"} gives application.argc 2,
// argv[0] "tool" and argv[1] "-v". Options are parsed last, so a binding may overwrite any key set
// before it.
void Application::init(const ArgVec& args)
{
    tovra_assert(!args.empty());
    _command = args[0];
    _pConfig->setInt("application.argc", int(args.size()));
    _argv = args;
    _unprocessedArgs = args;
    for (std::size_t i = 0; i < args.size(); ++i)
        _pConfig->setString("application.argv[" + std::to_string(i) + "]", args[i]);
    setApplicationProperties();
    parseCommandLine();
}

void Application::setApplicationProperties()
{
    LayeredConfiguration& cfg = *_pConfig;
    const std::string path = Environment::executablePath();
    const fs::path exe = FilePath::fromUTF8(path);
    const std::string baseName = FilePath::toUTF8(exe.stem());
    cfg.setString("application.path", path);
    cfg.setString("application.name", FilePath::toUTF8(exe.filename()));
    cfg.setString("application.baseName", baseName);
    cfg.setString("application.dir", withSeparator(FilePath::toUTF8(exe.parent_path())));
    // Directory keys from the system layer already end in a separator, so for baseName "tool" and
    // configHomeDir "/home/u/.config/" this gives "/home/u/.config/tool/". The cache and temp
    // directories both derive from tempHomeDir.
    cfg.setString("application.configDir", withSeparator(cfg.getString("system.configHomeDir") + baseName));
    cfg.setString("application.cacheDir", withSeparator(cfg.getString("system.tempHomeDir") + baseName));
    cfg.setString("application.tempDir", withSeparator(cfg.getString("system.tempHomeDir") + baseName));
    cfg.setString("application.dataDir", withSeparator(cfg.getString("system.dataHomeDir") + baseName));
}

void Application::parseCommandLine()
{
    // Options must be declared before the parser sees any argument.
    declareOptions(_options);
    OptionParser parser(_options);
    parser.setUnixStyle(_unixStyle);
    _argv = _unprocessedArgs;
    // The command itself is never parsed as an option.
    _unprocessedArgs.erase(_unprocessedArgs.begin());
    auto it = _unprocessedArgs.begin();
    // Arguments the parser does not consume stay in place and become main's arguments: with
    // "--verbose" known, {"tool", "--verbose", "a.txt"} leaves {"a.txt"}. A callback that sets
    // _stopOptionParsing leaves the remaining arguments as well and skips the required-option
    // check.
    while (it != _unprocessedArgs.end() && !_stopOptionParsing) {
        std::string name;
        std::string value;
        if (parser.process(*it, name, value)) {
            if (!name.empty()) onOption(name, value);
            it = _unprocessedArgs.erase(it);
        } else {
            ++it;
        }
    }
    if (!_stopOptionParsing) parser.checkRequired();
}

// The validator runs first, so a refused value is neither bound nor passed to the callback. A
// binding without a target goes to the application's own configuration.
void Application::onOption(const std::string& name, const std::string& value)
{
    const Option& option = _options.findOption(name);
    if (option.validator()) option.validator()->validate(option, value);
    if (!option.binding().empty()) {
        AbstractConfiguration* pTarget = option.bindingTarget() ? option.bindingTarget() : _pConfig.get();
        pTarget->setString(option.binding(), value);
    }
    if (option.callback()) option.callback()->invoke(name, value);
}

void Application::declareOptions(OptionSet& options)
{
    for (const Subsystem::Ptr& pSubsystem : _subsystems) pSubsystem->declareOptions(options);
}

// _initialized is set only when every subsystem succeeds. If one throws, it stays false, and the
// uninitialize() in run then calls no subsystem.
void Application::initialize(Application& self)
{
    for (const Subsystem::Ptr& pSubsystem : _subsystems) {
        _pLogger->debug(std::string("Initializing subsystem: ") + pSubsystem->name());
        pSubsystem->initialize(self);
    }
    _initialized = true;
}

void Application::uninitialize()
{
    // The flag makes a second call do nothing.
    if (!_initialized) return;
    for (auto it = _subsystems.rbegin(); it != _subsystems.rend(); ++it) {
        _pLogger->debug(std::string("Uninitializing subsystem: ") + (*it)->name());
        (*it)->uninitialize();
    }
    _initialized = false;
}

void Application::reinitialize(Application& self)
{
    for (const Subsystem::Ptr& pSubsystem : _subsystems) {
        _pLogger->debug(std::string("Re-initializing subsystem: ") + pSubsystem->name());
        pSubsystem->reinitialize(self);
    }
}

int Application::main(const ArgVec&) { return EXIT_OK; }

// rc records the stage that was reached. It is EXIT_CONFIG if initialize throws and EXIT_SOFTWARE
// if main throws; otherwise it is main's own result. Each exception is logged, and uninitialize
// runs in every case.
int Application::run()
{
    int rc = EXIT_CONFIG;
    try {
        initialize(*this);
        rc = EXIT_SOFTWARE;
        rc = main(_unprocessedArgs);
    } catch (const Exception& exc) {
        _pLogger->log(exc);
    } catch (const std::exception& exc) {
        _pLogger->error(exc.what());
    } catch (...) {
        _pLogger->fatal("system exception");
    }
    uninitialize();
    return rc;
}

int Application::loadConfigFiles(int priority)
{
    return loadConfigFiles(priority, _pConfig->getString("application.dir"));
}

int Application::loadConfigFiles(int priority, const std::string& startDir)
{
    const std::string baseName = _pConfig->getString("application.baseName");
    int loaded = 0;
    std::string lastPath;
    std::string path;
    if (findConfigFile(baseName + ".properties", startDir, path)) {
        _pConfig->add(new PropertyFileConfiguration(path), priority, false);
        ++loaded;
        lastPath = path;
    }
    if (findConfigFile(baseName + ".ini", startDir, path)) {
        _pConfig->add(new IniFileConfiguration(path), priority, false);
        ++loaded;
        lastPath = path;
    }
    if (loaded > 0)
        _pConfig->setString("application.configDir", withSeparator(FilePath::toUTF8(fs::absolute(FilePath::fromUTF8(lastPath)).parent_path())));
    return loaded;
}

bool Application::findConfigFile(const std::string& name, std::string& path) const
{
    return findConfigFile(name, _pConfig->getString("application.dir"), path);
}

bool Application::findConfigFile(const std::string& name, const std::string& startDir, std::string& path) const
{
    const fs::path file = FilePath::fromUTF8(name);
    // An absolute name is returned without any check that the file exists.
    if (file.is_absolute()) {
        path = name;
        return true;
    }
    fs::path dir = FilePath::fromUTF8(startDir).lexically_normal();
    // Drops a trailing separator, so that the start directory is not searched twice ("/a/b/" and
    // its parent "/a/b").
    if (!dir.has_filename() && dir.has_relative_path()) dir = dir.parent_path();
    // Walks upward while the path has a relative part, so a filesystem root is never searched.
    // "/home/u/app/bin" tries bin, app, u and home in turn.
    for (; dir.has_relative_path(); dir = dir.parent_path()) {
        // A directory that is not the user's own may hold a file that someone else planted (a
        // shared temporary directory, another user's download folder): the search ends there.
        if (!ApplicationPlatform::ownedByUser(FilePath::toUTF8(dir))) break;
        const fs::path candidate = dir / file;
        // An error while checking counts as "does not exist" instead of throwing.
        std::error_code ec;
        if (fs::exists(candidate, ec) && ApplicationPlatform::ownedByUser(FilePath::toUTF8(candidate))) {
            path = FilePath::toUTF8(candidate);
            return true;
        }
    }
    return false;
}

} // namespace Tovra::Util
