// The application object: the program's skeleton around its own main.
//
// Exactly one Application exists per process (instance()). The program derives from it,
// overrides initialize/uninitialize/declareOptions/main as needed, and then:
//
//     AutoPtr<MyApp> app(new MyApp);
//     app->init(argc, argv);   // arguments, application.* properties, options
//     return app->run();       // initialize, main, uninitialize
//
// Configuration layers added by the constructor: a writeable MapConfiguration at priority
// PRIO_APPLICATION (-100; application.* keys, option bindings, values set at run time) and the
// read-only SystemConfiguration at PRIO_SYSTEM (100). loadConfigFiles adds the files found
// beside the executable or above it.
//
// Options are written "/name[:value]" on Windows and "--name[=value]" / "-s[value]" elsewhere
// (setUnixStyleOptions overrides this before init).
//
// Threads: create, init and run on one thread. config() may be shared with other threads (its
// own locking applies); everything else belongs to the creating thread.
#pragma once

#include "Tovra/AutoPtr.h"
#include "Tovra/Logger.h"
#include "Tovra/Timestamp.h"
#include "Tovra/Util/LayeredConfiguration.h"
#include "Tovra/Util/OptionSet.h"
#include "Tovra/Util/Subsystem.h"

#include <string>
#include <vector>

namespace Tovra::Util {

class Application : public Subsystem {
public:
    using Ptr = AutoPtr<Application>;
    using ArgVec = std::vector<std::string>;
    using SubsystemVec = std::vector<Subsystem::Ptr>;

    enum ExitCode {
        EXIT_OK = 0,
        EXIT_SOFTWARE = 70, // main failed
        EXIT_CONFIG = 78    // initialize failed
    };

    enum ConfigPriority {
        PRIO_APPLICATION = -100,
        PRIO_DEFAULT = 0,
        PRIO_SYSTEM = 100
    };

    // Sets up the configuration layers, the LoggingSubsystem, the "ApplicationStartup" logger
    // and a ConsoleChannel on the root logger, which the startup logger shares until the
    // LoggingSubsystem replaces it. A second instance fails the assertion "_pInstance == 0".
    Application();

    // Converts the UTF-16 arguments (as the system's wide command-line splitting gives them) to
    // UTF-8 and continues with init(ArgVec).
    void init(int argc, wchar_t* argv[]);
    // Arguments already in UTF-8 (the C main of a Linux program).
    void init(int argc, char* argv[]);
    // args[0] is the command. Sets "application.argc", "application.argv[<i>]" and the other
    // application.* keys, then parses the options (declareOptions, onOption for each option
    // given). An empty list fails the assertion "!args.empty()". Throws the OptionException
    // subclasses for a bad command line, and SystemException "Cannot get application file
    // name." when the executable's path cannot be found.
    void init(const ArgVec& args);

    // Appends a subsystem; the application takes over the caller's reference.
    void addSubsystem(Subsystem* pSubsystem);
    const SubsystemVec& subsystems() const { return _subsystems; }

    LayeredConfiguration& config() const { return *_pConfig; }
    Logger& logger() const { return *_pLogger; }
    void setLogger(Logger& logger) { _pLogger = &logger; }

    const std::string& commandName() const { return _command; }
    // Every argument given to init, the command included.
    const ArgVec& argv() const { return _argv; }
    const OptionSet& options() const { return _options; }
    const Timestamp& startTime() const { return _startTime; }
    bool initialized() const { return _initialized; }

    // Called from an option callback: the arguments after the current one are left to main and
    // the required-option check is skipped.
    void stopOptionParsing() { _stopOptionParsing = true; }
    void setUnixStyleOptions(bool flag) { _unixStyle = flag; }
    bool unixStyleOptions() const { return _unixStyle; }

    // Adds "<baseName>.properties" (PropertyFileConfiguration) and then "<baseName>.ini"
    // (IniFileConfiguration), read-only at the priority, for each one found in the executable's
    // directory or the nearest directory above it (findConfigFile). When one was found,
    // "application.configDir" becomes the directory of the last file found. Returns the number
    // of files added. Throws what the configuration readers throw.
    int loadConfigFiles(int priority = PRIO_DEFAULT);

    // "Application".
    const char* name() const override;

    // NullPointerException when no application exists.
    static Application& instance();

    // initialize, then main with the arguments not consumed by options, then uninitialize (in
    // every case). Returns main's result, or EXIT_CONFIG when initialize threw, EXIT_SOFTWARE
    // when main threw; the exception is logged to the application logger (error priority; fatal
    // "system exception" for anything not derived from std::exception). Exceptions of
    // uninitialize propagate.
    virtual int run();

protected:
    ~Application() override;

    // Initialises the subsystems in order, then sets the initialised flag. An override calls
    // this base operation after its own set-up.
    void initialize(Application& self) override;
    // Uninitialises the subsystems in reverse order; does nothing unless initialised.
    void uninitialize() override;
    void reinitialize(Application& self) override;
    // Lets every subsystem declare its options. An override calls this first.
    void declareOptions(OptionSet& options) override;

    // Validates the value, stores it under the option's binding, invokes its callback.
    virtual void onOption(const std::string& name, const std::string& value);
    // The program proper; args are the arguments that no option consumed. Default: EXIT_OK.
    virtual int main(const ArgVec& args);

    // loadConfigFiles starting the search in startDir instead of the executable's directory.
    int loadConfigFiles(int priority, const std::string& startDir);
    // An absolute name is found as it is. Otherwise the name is tried in startDir (default:
    // "application.dir") and then in each parent directory that still has at least one path
    // component, so the file system's (or drive's) root is not searched. Only the user's own
    // places count: the search ends at the first directory that is not the user's (or that
    // others may write to), and a file there that is not the user's is passed over. On success
    // path is the full UTF-8 path.
    bool findConfigFile(const std::string& name, std::string& path) const;
    bool findConfigFile(const std::string& name, const std::string& startDir, std::string& path) const;

private:
    void setup();
    void setApplicationProperties();
    void parseCommandLine();

    LayeredConfiguration::Ptr _pConfig;
    SubsystemVec _subsystems;
    bool _initialized = false;
    std::string _command;
    ArgVec _argv;
    ArgVec _unprocessedArgs;
    OptionSet _options;
    bool _unixStyle = true;
    Logger* _pLogger;
    Timestamp _startTime;
    bool _stopOptionParsing = false;

    static Application* _pInstance;
};

} // namespace Tovra::Util
