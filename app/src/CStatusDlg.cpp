/*
 * Shows the state of a running tunnel: the device, the ports, the client program, a status line
 * and the proxy route. After OnInitDialog fills in placeholders, a timer calls
 * dispatchNextTunnelStatus, which reports back through ready, connected, disconnected, error and
 * proxy. Enter is ignored and closing asks for confirmation, because the tunnel runs only as long
 * as this modal dialog stays open.
 */
#include "CStatusDlg.h"

#include "CAboutDlg.h"
#include "InputRules.h"
#include "resource.h"

#include <cstdio>

using namespace Tovra::UI;

CStatusDlg::CStatusDlg(const std::string& deviceText, const std::string& localPortText,
                       const std::string& targetPortText, const std::string& applicationText)
    : Dialog(IDD_STATUS), _deviceText(deviceText), _localPortText(localPortText), _targetPortText(targetPortText),
      _applicationText(applicationText)
{
}

bool CStatusDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    // The About entry's text comes from the string resources; OnAbout opens the box when it is
    // chosen.
    offerAbout(backend().loadString(IDS_ABOUTBOX));
    setIcon(IDR_MAINFRAME);
    // From here on the timer drives every status update; the fields below show placeholders until
    // the first report arrives.
    setTimer(TIMER_ID, TIMER_PERIOD_MS);
    // Long device names are cut in the middle to HOST_DISPLAY_CHARS characters, so their end stays
    // visible.
    setItemText(IDC_TARGET_DEVICE, Quorvex::shortenMiddle(_deviceText, HOST_DISPLAY_CHARS));
    setItemText(IDC_TARGET_PORT, _targetPortText);
    setItemText(IDC_LOCAL_PORT, _localPortText);
    setItemText(IDC_STATUS, "initializing");
    setItemText(IDC_PROXY_ROUTE, "none");
    setItemText(IDC_APPLICATION, _applicationText);
    return true;
}

void CStatusDlg::OnOK()
{
    // Enter must not close the window that keeps the tunnel alive.
}

void CStatusDlg::OnCancel()
{
    Result answer = messageBox("Exit Quorvan Helper and close the tunnel connection?", "Confirm Exit",
                            MessageIcon::Warning, MessageButtons::YesNo);
    // Only Yes closes the window; No leaves the tunnel running.
    if (answer == Result::Yes) Dialog::OnCancel();
}

void CStatusDlg::OnTimer(unsigned)
{
    // Each tick hands this dialog to dispatchNextTunnelStatus, which calls back into the reporting
    // methods below.
    dispatchNextTunnelStatus(*this);
}

void CStatusDlg::OnAbout()
{
    CAboutDlg().doModal();
}

void CStatusDlg::ready(std::uint16_t port)
{
    // Replaces the local port placeholder given at construction with the port the tunnel reports.
    setItemText(IDC_LOCAL_PORT, std::to_string(port));
    setItemText(IDC_STATUS, "ready");
}

void CStatusDlg::connected() { setItemText(IDC_STATUS, "connected"); }
void CStatusDlg::disconnected(const std::string& program, int exitCode)
{
    if (exitCode == 0) {
        setItemText(IDC_STATUS, "disconnected");
        return;
    }
    // Windows reports a crash or an interrupt as a status such as 0xC000013A, which reads
    // better in hexadecimal than as a negative number.
    char code[16];
    // Negative codes print as eight hex digits of their unsigned value, so -1 becomes 0xFFFFFFFF;
    // positive codes print in decimal, so 3 stays "3".
    std::snprintf(code, sizeof code, exitCode < 0 ? "0x%08X" : "%u", unsigned(exitCode));
    // An empty program name is shown as "client".
    setItemText(IDC_STATUS, "disconnected (" + (program.empty() ? std::string("client") : program) +
                                " exited with code " + code + ")");
}
void CStatusDlg::error(const std::string& message) { setItemText(IDC_STATUS, "error: " + message); }
void CStatusDlg::proxy(const std::string& route) { setItemText(IDC_PROXY_ROUTE, route); }
