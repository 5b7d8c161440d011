/*
 * Edits the user settings for the four client programs and for the proxy: its choice, address,
 * port and sign-in. The constructor wires the browse buttons and the proxy combo box. OnInitDialog
 * loads the stored values into the controls. Each combo change goes through proxyChoiceChanged to
 * updateProxyFields, which enables the fields and fills them from the remembered custom pair, from
 * the system's decision or with blanks. _customHost and _customPort hold the custom pair while the
 * dialog is open, so looking at the system proxy does not lose it. OnOK writes everything back
 * through saveSettings and keeps the dialog open when the input is refused or saving throws.
 */
#include "CSettingsDlg.h"

#include "ApplicationAccess.h"
#include "CAboutDlg.h"
#include "InputRules.h"
#include "ProxyCredentials.h"
#include "Settings.h"
#include "SystemProxy.h"
#include "resource.h"

#include "Tovra/Exception.h"
#include "Tovra/FilePath.h"
#include "Tovra/ProxyResolver.h"
#include "Tovra/String.h"

#include <filesystem>

using namespace Tovra::UI;
using Quorvex::PROXY_CUSTOM;
using Quorvex::PROXY_NONE;
using Quorvex::PROXY_SYSTEM;

namespace {

// Pairs a settings key with the edit control that shows it. loadSettings and saveSettings both
// walk clientPaths, so each path is read and written under the same key.
struct ClientPath {
    const char* key;
    int editId;
};
// saveSettings indexes this table from 0 to 3 with a fixed count, so it must keep exactly four
// entries.
const ClientPath clientPaths[] = {
    {"sshPath", IDC_SSH_PATH}, {"sftpPath", IDC_SFTP_PATH}, {"rdpPath", IDC_RDP_PATH}, {"vncPath", IDC_VNC_PATH}};

} // namespace

// _server is the server of the link and may be empty; showSystemDecision asks the system proxy
// lookup about it.
CSettingsDlg::CSettingsDlg(std::string server) : Dialog(IDD_SETTINGS), _server(std::move(server))
{
    onClicked(IDC_BROWSE_SSH, [this] { browseClient("SSH", IDC_SSH_PATH); });
    onClicked(IDC_BROWSE_SFTP, [this] { browseClient("SFTP", IDC_SFTP_PATH); });
    onClicked(IDC_BROWSE_RDP, [this] { browseClient("RDP", IDC_RDP_PATH); });
    onClicked(IDC_BROWSE_VNC, [this] { browseClient("VNC", IDC_VNC_PATH); });
    onClicked(IDC_ABOUT, [] { CAboutDlg().doModal(); });
    // Every change of the proxy combo box goes through proxyChoiceChanged, which may keep the
    // typed custom pair before the fields are overwritten.
    onSelChange(IDC_PROXY_CHOICE, [this] { proxyChoiceChanged(); });
}

bool CSettingsDlg::OnInitDialog()
{
    // Its result is returned unchanged even when loading the settings fails below.
    bool result = Dialog::OnInitDialog();
    // Opened from the Start menu, this is the program's only window: the task bar and its title
    // show the program's icon.
    setIcon(IDR_MAINFRAME);
    // A failure to read the settings is only logged: the dialog still opens, with whatever
    // controls were filled before the exception.
    try {
        loadSettings();
        updateProxyFields();
    } catch (const Tovra::Exception& e) {
        Quorvex::applicationLogger().error(e.displayText());
    }
    return result;
}

void CSettingsDlg::loadSettings()
{
    auto settings = Quorvex::openUserSettings();
    // A missing key reads as empty text, so an unset client shows an empty field.
    for (const auto& client : clientPaths) setItemText(client.editId, settings->getString(client.key, ""));
    // _proxyChoice keeps the stored choice so proxyChoiceChanged can tell what the user switched
    // away from. The stored value is also used directly as the combo index.
    _proxyChoice = settings->getInt(Quorvex::proxyChoiceKey, PROXY_NONE);
    setComboSelection(IDC_PROXY_CHOICE, _proxyChoice);
    // The custom pair is held in members, not put into the fields; updateProxyFields copies it in
    // only when the choice is custom.
    _customHost = settings->getString("proxyHost", "");
    _customPort = settings->getString("proxyPort", "");
    Quorvex::ProxyCredentials credentials = Quorvex::loadProxyCredentials(*settings);
    setItemText(IDC_PROXY_USER, credentials.username);
    setItemText(IDC_PROXY_PASSWORD, credentials.password);
    // The plain password is wiped from the local copy once the control holds it.
    Tovra::wipe(credentials.password);
}

void CSettingsDlg::updateProxyFields()
{
    int choice = comboSelection(IDC_PROXY_CHOICE);
    // Any value other than none and system counts as custom for enabling, but only PROXY_CUSTOM
    // itself fills the fields from the members below.
    bool custom = choice != PROXY_NONE && choice != PROXY_SYSTEM;
    enableItem(IDC_PROXY_ADDRESS, custom);
    enableItem(IDC_PROXY_PORT, custom);
    // User and password stay editable for both the system and the custom proxy; only with none are
    // they disabled.
    enableItem(IDC_PROXY_USER, choice != PROXY_NONE);
    enableItem(IDC_PROXY_PASSWORD, choice != PROXY_NONE);
    if (choice == PROXY_CUSTOM) {
        setItemText(IDC_PROXY_ADDRESS, _customHost);
        setItemText(IDC_PROXY_PORT, _customPort);
    } else if (choice == PROXY_SYSTEM) {
        showSystemDecision();
    } else {
        // With no proxy the fields are cleared, while _customHost and _customPort still hold the
        // custom pair.
        setItemText(IDC_PROXY_ADDRESS, "");
        setItemText(IDC_PROXY_PORT, "");
    }
}

void CSettingsDlg::showSystemDecision()
{
    // Without a server of a link, a script's decision is no pair to show, only where it comes
    // from; with one, what the system decides for it.
    const std::string server = _server.empty() ? std::string(NO_SERVER) : _server;
    // An https URI with the server as host asks what the system would use for a secure connection
    // to it, bounded by LOOKUP_SECONDS.
    const auto decision = Tovra::Net::ProxyResolver::resolve(Tovra::URI("https", server, "/"),
                                                            Tovra::Timespan(LOOKUP_SECONDS, 0));
    // A failed lookup is only logged as a warning, and the returned decision is still shown below.
    if (!decision.failure.empty()) Quorvex::applicationLogger().warning(decision.failure);
    const Tovra::Net::ProxyRouteEntry& first = decision.route.front();
    // When the source is automatic and either there is no server or the lookup failed, the source
    // text is shown instead of an address, and the port stays blank.
    if (decision.source.rfind("automatic", 0) == 0 && (_server.empty() || !decision.failure.empty())) {
        setItemText(IDC_PROXY_ADDRESS, decision.source);
        setItemText(IDC_PROXY_PORT, "");
    } else if (first.isDirect()) {
        // A proxy that the system has switched off is not used: showing its address would
        // suggest otherwise.
        setItemText(IDC_PROXY_ADDRESS, SYSTEM_PROXY_OFF_TEXT);
        setItemText(IDC_PROXY_PORT, "");
    } else {
        // An http proxy shows only its host; any other scheme shows the entry's full text, so the
        // scheme stays visible. The port goes in its own field.
        setItemText(IDC_PROXY_ADDRESS, first.scheme == "http" ? first.host : first.toString());
        setItemText(IDC_PROXY_PORT, std::to_string(first.port));
    }
}

void CSettingsDlg::proxyChoiceChanged()
{
    int choice = comboSelection(IDC_PROXY_CHOICE);
    // Only a switch from custom to system copies the typed pair into the members before
    // showSystemDecision overwrites the fields. Other switches leave the members as they were.
    if (choice == PROXY_SYSTEM && _proxyChoice == PROXY_CUSTOM) {
        _customHost = itemText(IDC_PROXY_ADDRESS);
        _customPort = itemText(IDC_PROXY_PORT);
    }
    // The new choice is recorded before the fields are refreshed, so saveSettings later acts on
    // what the user last picked.
    _proxyChoice = choice;
    updateProxyFields();
}

// Returns true when a file was picked and written into the edit control, and false when the
// chooser was cancelled.
bool CSettingsDlg::browseClient(const std::string& name, int editId)
{
    FileOpenRequest request;
    request.title = "Select the " + name + " Client Application";
    request.filter = FileFilter::Programs;
    request.fileMustExist = true;
    // The chooser opens where the present client is, with it selected, when there is one.
    const std::string current = itemText(editId);
    std::error_code error;
    // The error_code overload keeps a bad or inaccessible path from throwing; such a path just
    // opens the chooser with no file preselected.
    if (!current.empty() && std::filesystem::is_regular_file(Tovra::FilePath::fromUTF8(current), error))
        request.initialName = current;
    auto path = openFileDialog(request);
    if (!path) return false;
    setItemText(editId, *path);
    return true;
}

int CSettingsDlg::saveSettings()
{
    // The paths are read first but written only after the proxy checks pass, so a refused proxy
    // also leaves the stored client paths untouched.
    std::string paths[4];
    for (int i = 0; i < 4; ++i) paths[i] = itemText(clientPaths[i].editId);
    std::string host = itemText(IDC_PROXY_ADDRESS);
    std::string portText = itemText(IDC_PROXY_PORT);

    auto settings = Quorvex::openUserSettings();
    // Returns 1 for a bad port, 2 for a blank host and 0 once saved. For example, port text
    // "70000" fails parsePortNumber and returns 1 before anything is written.
    if (_proxyChoice == PROXY_CUSTOM) {
        std::uint16_t port = 0;
        if (!Quorvex::parsePortNumber(portText, port)) return 1;
        // Saved empty, the choice would silently mean no proxy at all.
        if (host.find_first_not_of(" \t") == std::string::npos) return 2;
        settings->setString("proxyHost", host);
        settings->setUInt("proxyPort", port);
    }
    // For system or none only the choice is stored; any earlier custom host and port stay in the
    // settings.
    settings->setInt(Quorvex::proxyChoiceKey, _proxyChoice);
    // Without a proxy the sign-in stays as it was, for when the user chooses one again.
    if (_proxyChoice != PROXY_NONE) {
        // The user name is trimmed; the password is kept exactly as typed.
        Quorvex::ProxyCredentials credentials{Tovra::trim(itemText(IDC_PROXY_USER)), itemText(IDC_PROXY_PASSWORD)};
        Quorvex::storeProxyCredentials(*settings, credentials);
        Tovra::wipe(credentials.password);
    }
    for (int i = 0; i < 4; ++i) settings->setString(clientPaths[i].key, paths[i]);
    return 0;
}

void CSettingsDlg::OnOK()
{
    try {
        // Codes 1 and 2 keep the dialog open with a message so the user can correct the field;
        // only 0 reaches Dialog::OnOK and closes it.
        const int refused = saveSettings();
        if (refused == 1) {
            messageBox("Please specify a valid proxy port number in range 1 - 65535.", "Error", MessageIcon::Error);
            return;
        }
        if (refused == 2) {
            messageBox("Please specify the address of the proxy server.", "Error", MessageIcon::Error);
            return;
        }
    } catch (const Tovra::Exception& e) {
        // The dialog stays open, so that the user can retry or cancel.
        Quorvex::applicationLogger().error(e.displayText());
        messageBox("Error saving settings.", "Error", MessageIcon::Error);
        return;
    }
    Dialog::OnOK();
}
