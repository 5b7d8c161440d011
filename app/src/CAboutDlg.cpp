#include "CAboutDlg.h"

#include "ApplicationAccess.h"
#include "Installer.h"
#include "resource.h"

#include "Tovra/Exception.h"

using namespace Tovra::UI;

CAboutDlg::CAboutDlg() : Dialog(IDD_ABOUTBOX)
{
    onClicked(IDC_WEBSITE, [this] { openWebsite(); });
}

bool CAboutDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    // Without version information the template's texts stay.
    try {
        Installer installer(Quorvex::applicationConfigString("product.guid", ""),
                            Quorvex::applicationConfigString("product.url", ""));
        setItemText(IDC_PRODUCT_VERSION, installer.productName + " " + installer.productVersion);
        setItemText(IDC_COPYRIGHT, installer.legalCopyright);
    } catch (const Tovra::Exception&) {
    }
    return true;
}

void CAboutDlg::openWebsite()
{
    try {
        std::string url = Quorvex::applicationConfigString("product.url", "");
        if (!url.empty()) backend().openUrl(url);
    } catch (const Tovra::Exception&) {
    }
}
