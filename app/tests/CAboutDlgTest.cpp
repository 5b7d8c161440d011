/*
 * Tests the About dialog through the fixture's scripted UI: each test registers a script for
 * IDD_ABOUTBOX, doModal runs it, and the checks read the texts, the result and the URLs the
 * fixture recorded as opened.
 */
#include "CAboutDlg.h"
#include "DialogTestSupport.h"
#include "resource.h"
#include "version.h"

#include "Tovra/Util/Application.h"
#include "Tovra/Util/MapConfiguration.h"

using namespace Tovra::UI;

namespace {

class CAboutDlgTest : public DialogTest::Fixture {};

// An application whose configuration holds only product.url, added at priority 1; dialogs made
// while it exists see that URL.
class UrlApp : public Tovra::Util::Application {
public:
    explicit UrlApp(const std::string& url)
    {
        Tovra::AutoPtr<Tovra::Util::MapConfiguration> defaults(new Tovra::Util::MapConfiguration);
        defaults->setString("product.url", url);
        config().add(defaults, 1);
    }
};

TEST_F(CAboutDlgTest, ShowsNameVersionAndCopyrightOfTheProgram)
{
    CAboutDlg dlg;
    ui->onDialog(IDD_ABOUTBOX, [](ScriptedDialog& d) {
        EXPECT_EQ(d.caption(), "About Quorvan Helper");
        EXPECT_EQ(d.text(IDC_PRODUCT_VERSION), QV_PRODUCT_NAME " " QV_PRODUCT_VERSION);
        EXPECT_EQ(d.text(IDC_COPYRIGHT), QV_LEGAL_COPYRIGHT);
        d.enter();
    });
    EXPECT_EQ(dlg.doModal(), Result::OK);
}

TEST_F(CAboutDlgTest, WebsiteOpensTheProductPageWhenThereIsOne)
{
    {
        CAboutDlg dlg; // no application, so no product page
        ui->onDialog(IDD_ABOUTBOX, [](ScriptedDialog& d) {
            d.click(IDC_WEBSITE);
            d.escape();
        });
        // Escape closes the dialog with Cancel, after the Website click has opened nothing.
        EXPECT_EQ(dlg.doModal(), Result::Cancel);
        EXPECT_TRUE(ui->openedUrls().empty());
    }
    // Both URLs are tried; only the non-empty one may reach openedUrls, so an empty product.url
    // must open nothing.
    for (const char* url : {"", "https://www.quorvan.example.org/en/products/quorvan-helper"}) {
        Tovra::AutoPtr<UrlApp> app(new UrlApp(url));
        CAboutDlg dlg;
        ui->onDialog(IDD_ABOUTBOX, [](ScriptedDialog& d) {
            d.click(IDC_WEBSITE);
            d.enter();
        });
        dlg.doModal();
    }
    // The list covers the whole test: the first block and the empty URL add nothing, the real URL
    // adds exactly one entry.
    EXPECT_EQ(ui->openedUrls(), (std::vector<std::string>{"https://www.quorvan.example.org/en/products/quorvan-helper"}));
}

} // namespace
