/*
 * Reads the command line, picks one action and runs it: install, uninstall, help, settings or
 * following a link. The option callbacks only set _action. initialize loads the built-in defaults
 * and, except when installing or uninstalling, the configuration files. main then builds the
 * Installer and hands over to dispatch. Following a link runs LinkWorkflow and keeps the tunnel in
 * _pTunnel while the modal status dialog is open.
 */
#include "QuorvanApp.h"

#include "CSettingsDlg.h"
#include "CStatusDlg.h"
#include "LinkRequest.h"
#include "Resources.h"
#include "Settings.h"
#include "Shell.h"

#include "Tovra/Exception.h"
#include "Tovra/HTTPSSessionInstantiator.h"
#include "Tovra/HTTPSessionInstantiator.h"
#include "Tovra/SSLManager.h"
#include "Tovra/String.h"
#include "Tovra/UI/Backend.h"
#include "Tovra/Util/Option.h"
#include "Tovra/Util/OptionCallback.h"
#include "Tovra/Util/OptionSet.h"
#include "Tovra/Util/PropertyFileConfiguration.h"

#include <algorithm>
#include <sstream>

using Tovra::UI::MessageButtons;
using Tovra::UI::MessageIcon;

QuorvanApp::QuorvanApp() = default;

QuorvanApp::~QuorvanApp() = default;

void QuorvanApp::concealTokens()
{
    const int count = config().getInt("application.argc", 0);
    for (int i = 1; i < count; ++i) {
        const std::string key = "application.argv[" + std::to_string(i) + "]";
        std::string argument = config().getString(key, "");
        const auto spans = Quorvex::tokenSpans(argument);
        if (spans.empty()) continue;
        // Each span is replaced by the same number of characters, so the offsets of the other
        // spans stay valid.
        for (const auto& [offset, length] : spans) argument.replace(offset, length, length, '*');
        config().setString(key, argument);
    }
}

// Each action option only records its action; the work happens later in dispatch.
void QuorvanApp::handleInstall(const std::string&, const std::string&) { _action = ACTION_INSTALL; }
void QuorvanApp::handleUninstall(const std::string&, const std::string&) { _action = ACTION_UNINSTALL; }
void QuorvanApp::handleConfigure(const std::string&, const std::string&) { _action = ACTION_CONFIGURE; }
void QuorvanApp::handleHelp(const std::string&, const std::string&) { _action = ACTION_HELP; }

void QuorvanApp::declareOptions(Tovra::Util::OptionSet& options)
{
    Application::declareOptions(options);
    using Callback = Tovra::Util::OptionCallback<QuorvanApp>;
    const struct {
        const char* name;
        const char* description;
        Callback::Callback handler;
    } actions[] = {{"install", "Install application", &QuorvanApp::handleInstall},
                   {"uninstall", "Uninstall application", &QuorvanApp::handleUninstall},
                   {"configure", "Configure application", &QuorvanApp::handleConfigure},
                   {"help", "Show this help", &QuorvanApp::handleHelp}};
    for (const auto& a : actions) {
        // Each option takes no argument and may appear at most once.
        options.addOption(Tovra::Util::Option(a.name, "", a.description)
                              .required(false)
                              .repeatable(false)
                              .noArgument()
                              .group("action")
                              .callback(Callback(this, a.handler)));
    }
}

void QuorvanApp::initialize(Tovra::Util::Application& self)
{
    // Both session instantiators are registered here and removed again in uninitialize.
    Tovra::Net::HTTPSessionInstantiator::registerInstantiator();
    Tovra::Net::HTTPSSessionInstantiator::registerInstantiator();
    // The built-in defaults are added before any configuration file is loaded.
    loadDefaults();
    // Installing and uninstalling run with more rights than the user's (elevated on Windows),
    // from a download folder or a temporary copy: no file found there may steer them.
    if (_action != ACTION_INSTALL && _action != ACTION_UNINSTALL) loadConfigFiles(PRIO_DEFAULT);
    Application::initialize(self);
}

void QuorvanApp::uninitialize()
{
    // The instantiators are removed in the reverse order of their registration, after the base
    // class has shut down.
    Application::uninitialize();
    Tovra::Net::HTTPSSessionInstantiator::unregisterInstantiator();
    Tovra::Net::HTTPSessionInstantiator::unregisterInstantiator();
    Tovra::Net::SSLManager::instance().shutdown();
}

void QuorvanApp::loadDefaults()
{
    std::istringstream text(Quorvex::builtInDefaults());
    // The defaults are parsed from text built into the program, so they are present even when no
    // file exists.
    config().add(new Tovra::Util::PropertyFileConfiguration(text), "", 1, false);
}

int QuorvanApp::main(const ArgVec& args)
{
    try {
        Installer installer(config().getString("product.guid"), config().getString("product.url"));
        _productName = installer.product.name;
        dispatch(installer, args);
    } catch (Tovra::Exception& exc) {
        logger().log(exc);
        showError(exc.displayText());
    }
    return EXIT_OK;
}

void QuorvanApp::dispatch(Installer& installer, const ArgVec& args)
{
    switch (_action) {
    case ACTION_HELP:
        Quorvex::showUsage(_productName, usage());
        return;
    case ACTION_INSTALL:
        install(installer);
        return;
    case ACTION_UNINSTALL:
        if (installer.isInstalledCopy() && !Installer::removableWhileRunning()) {
            // The installed file cannot be removed while it runs: a temporary copy does the work.
            // It goes where only administrators can write, so the installed program makes it
            // elevated (asking for that first when it runs with the user's rights).
            if (!Installer::runsElevated()) {
                // Without elevation, the installed program starts itself elevated with the
                // uninstall option and returns; that elevated run reaches this branch again and
                // makes the copy.
                if (!Quorvex::runElevated(installer.exePath, optionText("uninstall")))
                    showError("Failed to launch uninstaller.");
                return;
            }
            const std::string copy = installer.makeUninstallerCopy();
            // An empty path from makeUninstallerCopy means nothing is launched, and no message is
            // shown here.
            if (!copy.empty() && !Quorvex::runElevated(copy, optionText("uninstall")))
                showError("Failed to launch uninstaller.");
        } else {
            uninstall(installer);
        }
        return;
    case ACTION_NONE:
        // Started with no arguments from outside the installed place, the program offers to
        // install itself instead of opening the settings.
        if (args.empty() && !installer.isInstalledCopy()) {
            promptInstall(installer);
            return;
        }
        break;
    default:
        break;
    }
    // Client detection and proxy setup run only for the settings and for links, after the install
    // and uninstall branches have returned.
    Quorvex::detectClientPrograms(config());
    Quorvex::initProxyConfig();
    // With no link, or with the configure option, the settings open; otherwise only the first
    // argument is used as the link.
    if (args.empty() || _action == ACTION_CONFIGURE)
        configure();
    else
        connect(args.front());
}

void QuorvanApp::promptInstall(const Installer& installer)
{
    const std::string question =
        installer.product.name + " needs to be installed on this computer.\r\nDo you want to install it now?";
    if (Tovra::UI::backend().messageBox(nullptr, question, _productName, MessageIcon::Question, MessageButtons::YesNo) !=
        Tovra::UI::Result::Yes)
        return;
    logger().information("Launching with elevated privileges for installing...");
    // The install runs in a new elevated process started with the install option.
    if (!Quorvex::runElevated(installer.exePath, optionText("install"))) showError("Failed to launch installer.");
}

void QuorvanApp::install(Installer& installer)
{
    try {
        installer.install();
    } catch (Tovra::Exception& exc) {
        logger().log(exc);
        showError("Failed to install application.\t\n\r\n" + exc.displayText());
        return;
    }
    // After a successful install, the program is started from its installed path.
    if (!Quorvex::openProgram(installer.installPath)) showError("Failed to launch program.");
}

void QuorvanApp::uninstall(Installer& installer)
{
    try {
        installer.uninstall();
    } catch (Tovra::Exception& exc) {
        logger().log(exc);
        showError("Failed to uninstall application.\r\nThe application may still be in use.\r\n\r\n" +
                  exc.displayText());
    }
}

void QuorvanApp::configure()
{
    CSettingsDlg dialog;
    if (dialog.doModal() == Tovra::UI::Result::OK) logger().information("New settings saved.");
}

void QuorvanApp::connect(const std::string& text)
{
    Quorvex::LinkWorkflow workflow(_productName, logger());
    auto params = workflow.run(text);
    if (params) runTunnel(*params, workflow.request().program);
}

void QuorvanApp::runTunnel(ConnectionParams& params, const std::string& program)
{
    // Any earlier tunnel is destroyed before the new one is made.
    _pTunnel.reset();
    _pTunnel = std::make_unique<Tunnel>(params, config());
    // The tunnel has its copy: the password lives in one place while the tunnel runs.
    Tovra::wipe(params.password);
    Tovra::wipe(params.proxyPassword);
    _pTunnel->start();
    {
        CStatusDlg status(params.host, "-", std::to_string(params.remotePort), program);
        status.doModal();
    }
    _pTunnel->stop();
    _pTunnel.reset();
}

void QuorvanApp::showError(const std::string& text) const
{
    Tovra::UI::backend().messageBox(nullptr, text, _productName, MessageIcon::Error, MessageButtons::OK);
}

std::string QuorvanApp::usage() const
{
    const std::string program = config().getString("application.baseName", "quorvex");
    std::string text = "Usage: " + program + " LINK\n       " + program + " " + optionText("install") + " | " +
                       optionText("uninstall") + " | " + optionText("configure") + " | " + optionText("help") +
                       "\n\nLINK is a quorvan+wss:// link, as the server's web page starts the program with it.\n";
    const std::pair<const char*, const char*> options[] = {
        {"install", "install the program and make it the handler of the links"},
        {"uninstall", "remove the installed program"},
        {"configure", "open the settings"},
        {"help", "show this help"}};
    for (const auto& [name, what] : options) {
        std::string option = optionText(name);
        // Each option is padded to at least 13 characters, with at least two spaces after it, so
        // the descriptions line up: "--help" gets 7 spaces.
        option.resize(std::max<std::size_t>(option.size() + 2, 13), ' ');
        text += "  " + option + what + "\n";
    }
    return text;
}

std::string QuorvanApp::optionText(const std::string& name) const
{
    // unixStyleOptions picks the prefix, giving "--install" or "/install".
    return (unixStyleOptions() ? "--" : "/") + name;
}
