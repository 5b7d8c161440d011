#include "CLoginDlg.h"

#include "InputRules.h"
#include "Settings.h"
#include "resource.h"

#include "Tovra/Exception.h"
#include "Tovra/String.h"

using namespace Tovra::UI;

namespace {

std::string upperAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

} // namespace

CLoginDlg::CLoginDlg(const std::string& application, const std::string& host, const std::string& username,
                     const std::string& program, int flags, std::uint16_t localPort)
    : Dialog(IDD_LOGIN), _application(application), _host(host), _program(program), _flags(flags),
      _username(username), _localPort(localPort)
{
    for (int id : {IDC_USERNAME, IDC_PASSWORD, IDC_LOCAL_PORT_NUMBER, IDC_LOCAL_ADDRESS})
        onChange(id, [this] { updateConnectButton(); });
    onClicked(IDC_USE_LOCAL_PORT, [this] {
        updateConnectButton();
        enableItem(IDC_LOCAL_PORT_NUMBER, isChecked(IDC_USE_LOCAL_PORT));
    });
    onClicked(IDC_USE_LOCAL_ADDRESS, [this] {
        updateConnectButton();
        enableItem(IDC_LOCAL_ADDRESS, isChecked(IDC_USE_LOCAL_ADDRESS));
    });
}

CLoginDlg::~CLoginDlg() { Tovra::wipe(_password); }

std::string CLoginDlg::key(const std::string& name) const
{
    return Quorvex::connectionKey(_host, _program, name);
}

bool CLoginDlg::OnInitDialog()
{
    bool result = Dialog::OnInitDialog();
    if (!_application.empty()) setWindowText("Quorvan " + upperAscii(_application) + " Connection");
    setItemText(IDC_CONNECTING_TO, "Connecting to " + Quorvex::shortenMiddle(_host, HOST_DISPLAY_CHARS) + ".");
    setItemText(IDC_USERNAME, _username);
    setItemText(IDC_OPTIONS_HINT, "These command-line options will be passed to " + _program + ".");
    enableItem(IDC_USERNAME, _flags & ENABLE_USERNAME);
    enableItem(IDC_PASSWORD, _flags & ENABLE_PASSWORD);
    enableItem(IDC_LOGIN, _flags & ENABLE_LOGIN);
    enableItem(IDC_OPTIONS, _flags & ENABLE_OPTIONS);
    showItem(IDC_OPTIONS_HINT, _flags & ENABLE_OPTIONS);
    loadRemembered();
    // After the remembered values: a stored port or address that is no longer valid must leave
    // Connect disabled rather than fail after the click.
    updateConnectButton();
    // The window stands for the program in the task bar while the user logs in.
    setIcon(IDR_MAINFRAME);
    // Typing starts in the first credential still to give: the password when the link named the
    // user, rather than over the user name the link brought.
    for (int id : {IDC_USERNAME, IDC_PASSWORD}) {
        if (isItemEnabled(id) && itemText(id).empty()) {
            setFocus(id);
            return false;
        }
    }
    return result;
}

void CLoginDlg::loadRemembered()
{
    // Whatever was filled in before a failure stays; the rest keeps the template's state.
    try {
        auto settings = Quorvex::openUserSettings();
        setItemText(IDC_LOGIN, settings->getString(key("login"), ""));
        setItemText(IDC_OPTIONS, settings->getString(key("options"), ""));
        // The stored port is shown as stored (this dialog writes a number, but the store may hold
        // anything), so that a damaged value is seen and refused by the same check as a typed one.
        const std::string port = _localPort != 0 ? std::to_string(_localPort) : settings->getString(key("port"), "");
        const bool usePort = !port.empty() && port != "0";
        if (usePort) setItemText(IDC_LOCAL_PORT_NUMBER, port);
        enableItem(IDC_LOCAL_PORT_NUMBER, usePort);
        setChecked(IDC_USE_LOCAL_PORT, usePort);
        std::string address = settings->getString(key("ipAddress"), "");
        if (!address.empty()) setItemText(IDC_LOCAL_ADDRESS, address);
        enableItem(IDC_LOCAL_ADDRESS, !address.empty());
        setChecked(IDC_USE_LOCAL_ADDRESS, !address.empty());
    } catch (const Tovra::Exception&) {
    }
}

bool CLoginDlg::confirmSharedAddress()
{
    if (!_useLocalAddress || _localAddress.isLoopback()) return true;
    // The wildcard means every address of this machine, which its notation does not tell.
    const std::string where = _localAddress.isWildcard()
                                  ? "every network address of this computer (" + _localAddress.toString() + ")"
                                  : _localAddress.toString() + ", not only on this computer";
    const std::string text = "The tunnel will listen on " + where + ".\r\n\r\nOther computers that can reach this address can "
                             "use the tunnel to " + _host + " while it is open, without signing in.\r\n\r\n"
                             "Do you want to continue?";
    return messageBox(text, "Warning", MessageIcon::Warning, MessageButtons::YesNoDefaultNo) == Result::Yes;
}

void CLoginDlg::updateConnectButton()
{
    std::uint16_t port = 0;
    Tovra::Net::IPAddress address;
    bool invalid = ((_flags & ENABLE_USERNAME) && itemText(IDC_USERNAME).empty()) ||
                   ((_flags & ENABLE_PASSWORD) && itemText(IDC_PASSWORD).empty()) ||
                   (isChecked(IDC_USE_LOCAL_PORT) && !Quorvex::parsePortNumber(itemText(IDC_LOCAL_PORT_NUMBER), port)) ||
                   (isChecked(IDC_USE_LOCAL_ADDRESS) && !Quorvex::parseAddress(itemText(IDC_LOCAL_ADDRESS), address));
    enableItem(OK_BUTTON, !invalid);
}

void CLoginDlg::OnOK()
{
    std::string username = itemText(IDC_USERNAME);
    if (((_flags & ENABLE_USERNAME) && username.empty()) ||
        ((_flags & ENABLE_PASSWORD) && itemText(IDC_PASSWORD).empty()))
        return;
    _username = username;
    Tovra::wipe(_password);
    _password = itemText(IDC_PASSWORD);
    _login = itemText(IDC_LOGIN);
    _options = itemText(IDC_OPTIONS);

    if (isChecked(IDC_USE_LOCAL_PORT)) {
        std::uint16_t port = 0;
        if (!Quorvex::parsePortNumber(itemText(IDC_LOCAL_PORT_NUMBER), port)) {
            messageBox("Please specify a valid local port number in range 1 - 65535.", "Error", MessageIcon::Error);
            return;
        }
        _localPort = port;
    }
    _useLocalAddress = false;
    if (isChecked(IDC_USE_LOCAL_ADDRESS)) {
        Tovra::Net::IPAddress address;
        if (!Quorvex::parseAddress(itemText(IDC_LOCAL_ADDRESS), address)) {
            messageBox("Please specify a valid IPv4 or IPv6 address (e.g. \"127.0.0.1\" or \"::1\"", "Error",
                       MessageIcon::Error);
            return;
        }
        _localAddress = address;
        _useLocalAddress = true;
    }
    if (!confirmSharedAddress()) return;
    try {
        remember();
    } catch (const Tovra::Exception& exc) {
        // Remembering is a convenience: the connection goes ahead, and the user learns why the
        // values will not be offered next time.
        messageBox("Your entries could not be remembered for the next connection.\r\n\r\n" + exc.displayText(),
                   "Warning", MessageIcon::Warning);
    }
    Dialog::OnOK();
}

void CLoginDlg::remember()
{
    auto settings = Quorvex::openUserSettings();
    if ((_flags & ENABLE_LOGIN) && settings->getString(key("login"), "") != _login) settings->setString(key("login"), _login);
    if ((_flags & ENABLE_OPTIONS) && settings->getString(key("options"), "") != _options)
        settings->setString(key("options"), _options);
    // A stored value that is no number is overwritten rather than blocking every connection.
    unsigned storedPort = 0;
    bool portReadable = true;
    try {
        storedPort = settings->getUInt(key("port"), 0);
    } catch (const Tovra::SyntaxException&) {
        portReadable = false;
    }
    if (!portReadable || storedPort != _localPort) settings->setUInt(key("port"), _localPort);
    std::string storedAddress = settings->getString(key("ipAddress"), "");
    if (_useLocalAddress && storedAddress != _localAddress.toString())
        settings->setString(key("ipAddress"), _localAddress.toString());
    else if (!_useLocalAddress && !storedAddress.empty())
        settings->setString(key("ipAddress"), "");
}
