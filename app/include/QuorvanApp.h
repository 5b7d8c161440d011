// The program: its options, its start-up and the choice of one action per run (install,
// uninstall, the install question, the settings dialog, or one tunnel link).
//
// Every window is a modal dialog run from inside main on the thread that called run; the process
// ends when run returns. Every Exception that reaches main is logged and shown in a message box
// captioned with the product name.
#pragma once

#include "Installer.h"
#include "Tunnel.h"

#include "Tovra/Util/Application.h"

#include <cstdint>
#include <memory>
#include <string>

class QuorvanApp : public Tovra::Util::Application {
public:
    enum Action { ACTION_INSTALL = 0, ACTION_UNINSTALL = 1, ACTION_CONFIGURE = 2, ACTION_NONE = 3, ACTION_HELP = 4 };

    QuorvanApp();
    int action() const { return _action; }
    // Blanks the bearer token of a link among the arguments in the configuration's copy
    // ("application.argv[<i>]"), which anything that logs or shows the configuration could
    // reveal; the link handed to main keeps it. Call after init.
    void concealTokens();

protected:
    ~QuorvanApp() override;
    void initialize(Tovra::Util::Application& self) override;
    void uninitialize() override;
    void declareOptions(Tovra::Util::OptionSet& options) override;
    int main(const ArgVec& args) override;

private:
    void handleInstall(const std::string& name, const std::string& value);
    void handleUninstall(const std::string& name, const std::string& value);
    void handleConfigure(const std::string& name, const std::string& value);
    void handleHelp(const std::string& name, const std::string& value);
    // The command line's forms, one per line, for --help.
    std::string usage() const;

    void loadDefaults();
    void dispatch(Installer& installer, const ArgVec& args);
    void promptInstall(const Installer& installer);
    void install(Installer& installer);
    void uninstall(Installer& installer);
    void configure();
    void connect(const std::string& link);
    // Wipes params.password once the tunnel has taken it.
    void runTunnel(ConnectionParams& params, const std::string& program);

    void showError(const std::string& text) const;
    std::string optionText(const std::string& name) const;

    int _action = ACTION_NONE;
    std::unique_ptr<Tunnel> _pTunnel;
    std::string _productName;
};
