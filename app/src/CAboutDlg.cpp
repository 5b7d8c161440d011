#include "CAboutDlg.h"

#include "ApplicationAccess.h"
#include "ProductIdentity.h"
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
        const ProductIdentity product = ProductIdentity::current();
        setItemText(IDC_PRODUCT_VERSION, product.name + " " + product.version);
        setItemText(IDC_COPYRIGHT, product.legalCopyright);
    } catch (const Tovra::Exception&) {
    }
    return true;
}

void CAboutDlg::openWebsite()
{
    try {
        // An empty or absent product.url makes the click do nothing.
        std::string url = Quorvex::applicationConfigString("product.url", "");
        if (!url.empty()) backend().openUrl(url);
    } catch (const Tovra::Exception&) {
    }
}
