/*
 * Checks the tables that Quorvex::registerResources fills against a fixed layout: the four
 * dialogs' frames, their controls, tab order, labels, combo box items, and the icon bytes.
 * dialog() registers the resources before every lookup, so each test can ask for any dialog in any
 * order without setup. The defaults tests read the embedded per-platform files in two ways. First
 * they split the raw bytes into CR LF lines to check the order and grouping of keys. Then they
 * parse the same text with a PropertyFileConfiguration subclass that returns values without
 * expansion. The last test compares builtInDefaults() with the file for the platform being built.
 */
#include "Resources.h"
#include "resource.h"

#include "Tovra/AutoPtr.h"
#include "Tovra/UI/DialogTemplate.h"
#include "Tovra/Util/PropertyFileConfiguration.h"

#include <gtest/gtest.h>

#include <sstream>

extern const char windowsDefaultsFile[];
extern const unsigned windowsDefaultsFileSize;
extern const char linuxDefaultsFile[];
extern const unsigned linuxDefaultsFileSize;

using namespace Tovra::UI;

namespace {

// Throws when the id has no template, so the test fails with a message naming the id instead of
// following a null pointer.
const DialogTemplate& dialog(int id)
{
    Quorvex::registerResources();
    const DialogTemplate* t = findDialogTemplate(id);
    if (!t) throw std::runtime_error("no template " + std::to_string(id));
    return *t;
}

// Ids come back in template order, and controls without an id show as -1.
std::vector<int> allIds(const DialogTemplate& t)
{
    std::vector<int> ids;
    for (const auto& c : t.controls) ids.push_back(c.id);
    return ids;
}

TEST(ResourcesTest, DialogFramesMatchTheirDescriptions)
{
    // The frame style is compared exactly with ==, unlike Fact::style, which only has to be
    // contained in the control's flags.
    struct Frame {
        int id;
        const char* caption;
        int cx, cy;
        unsigned style;
    };
    const Frame frames[] = {
        {IDD_ABOUTBOX, "About Quorvan Helper", 285, 100, DialogFlag::CloseBox},
        {IDD_STATUS, "Quorvan Helper", 302, 97,
         DialogFlag::CloseBox | DialogFlag::MinimizeBox | DialogFlag::ShowInTaskbar},
        {IDD_SETTINGS, "Quorvan Helper - Settings", 377, 235, DialogFlag::CloseBox},
        // No close box: the login is answered with Connect or Cancel.
        {IDD_LOGIN, "Quorvan Connection", 274, 257, 0},
    };
    for (const auto& f : frames) {
        const DialogTemplate& t = dialog(f.id);
        EXPECT_EQ(t.caption, f.caption) << f.id;
        EXPECT_EQ(t.fontName, "MS Shell Dlg") << f.id;
        EXPECT_EQ(t.fontSize, 8) << f.id;
        EXPECT_EQ(t.cx, f.cx) << f.id;
        EXPECT_EQ(t.cy, f.cy) << f.id;
        EXPECT_EQ(t.flags, f.style) << f.id;
    }
    // The "&" marks the menu accelerator letter.
    EXPECT_EQ(findString(IDS_ABOUTBOX), "&About Quorvan Helper...");
}

TEST(ResourcesTest, ControlsAreInTemplateOrderWhichIsTheTabOrder)
{
    // The -1 entries are labels and group boxes. tabOrder() keeps only the focusable controls, so
    // it also leaves out the static texts 1018 and 1021, which do carry ids.
    EXPECT_EQ(allIds(dialog(IDD_LOGIN)),
              (std::vector<int>{1018, -1, 1017, -1, 1016, -1, 1019, -1, 1023, 1021, 1022, 1020, 1026, 1024, 1, 2, -1, -1, -1}));
    EXPECT_EQ(dialog(IDD_LOGIN).tabOrder(), (std::vector<int>{1017, 1016, 1019, 1023, 1022, 1020, 1026, 1024, 1, 2}));
    EXPECT_EQ(dialog(IDD_SETTINGS).tabOrder(),
              (std::vector<int>{1006, 1009, 1011, 1016, 1005, 1010, 1012, 1008, 1014, 1013, 1007, 1027, 1028, 1015, 1, 2}));
    // Settings holds 28 controls, of which the 16 above take focus.
    EXPECT_EQ(allIds(dialog(IDD_SETTINGS)).size(), 28u);
    EXPECT_EQ(allIds(dialog(IDD_ABOUTBOX)), (std::vector<int>{1, 1025, -1, 1000, 1023}));
    EXPECT_EQ(allIds(dialog(IDD_STATUS)), (std::vector<int>{-1, 1001, -1, -1, -1, -1, -1, 1002, 1003, 1004, 1006, 1007}));
    // Every control in the status dialog is static text, so nothing takes focus.
    EXPECT_TRUE(dialog(IDD_STATUS).tabOrder().empty());
}

TEST(ResourcesTest, ControlsHaveTheirKindTextPlaceAndStyle)
{
    struct Fact {
        int dialog, id;
        ControlKind kind;
        const char* text;
        int x, y, cx, cy;
        unsigned style; // the flags that must be set
    };
    using K = ControlKind;
    const Fact facts[] = {
        {IDD_LOGIN, 1018, K::Static, "Connecting to...", 7, 7, 260, 13, ControlFlag::EndEllipsis | ControlFlag::NoPrefix},
        {IDD_LOGIN, 1017, K::Edit, "", 54, 40, 206, 14, ControlFlag::AutoScroll},
        {IDD_LOGIN, 1016, K::Edit, "", 54, 59, 206, 14, ControlFlag::Password},
        {IDD_LOGIN, 1019, K::Edit, "", 54, 108, 206, 14, 0},
        {IDD_LOGIN, 1023, K::Edit, "", 54, 127, 206, 14, 0},
        {IDD_LOGIN, 1021, K::Static, "These command-line options will be passed to ssh.exe.", 57, 144, 202, 12, ControlFlag::EndEllipsis},
        {IDD_LOGIN, 1022, K::CheckBox, "Use specific local port number:", 14, 186, 109, 10, 0},
        {IDD_LOGIN, 1020, K::Edit, "", 128, 186, 37, 14, ControlFlag::DigitsOnly},
        {IDD_LOGIN, 1026, K::CheckBox, "Use different local IP address:", 14, 205, 109, 10, 0},
        {IDD_LOGIN, 1024, K::Edit, "", 128, 204, 104, 14, ControlFlag::UpperCase},
        {IDD_LOGIN, 1, K::Button, "Connect", 160, 236, 50, 14, ControlFlag::DefaultButton},
        {IDD_LOGIN, 2, K::Button, "Cancel", 217, 236, 50, 14, 0},
        {IDD_SETTINGS, 1006, K::Edit, "", 57, 26, 286, 14, ControlFlag::ReadOnly},
        {IDD_SETTINGS, 1016, K::Button, "...", 348, 44, 15, 14, 0},
        {IDD_SETTINGS, 1005, K::Edit, "", 57, 62, 286, 14, ControlFlag::ReadOnly},
        {IDD_SETTINGS, 1012, K::Edit, "", 57, 80, 286, 14, ControlFlag::ReadOnly},
        {IDD_SETTINGS, 1008, K::Button, "...", 348, 80, 15, 14, 0},
        {IDD_SETTINGS, 1014, K::ComboBox, "", 57, 127, 106, 47, 0},
        {IDD_SETTINGS, 1013, K::Edit, "", 57, 146, 220, 14, 0},
        {IDD_SETTINGS, 1007, K::Edit, "", 319, 146, 43, 14, ControlFlag::DigitsOnly},
        {IDD_SETTINGS, 1027, K::Edit, "", 57, 165, 150, 14, 0},
        {IDD_SETTINGS, 1028, K::Edit, "", 255, 165, 107, 14, ControlFlag::Password},
        {IDD_SETTINGS, 1015, K::Button, "About...", 7, 214, 50, 14, 0},
        {IDD_SETTINGS, 1, K::Button, "OK", 265, 214, 50, 14, ControlFlag::DefaultButton},
        {IDD_SETTINGS, 2, K::Button, "Cancel", 320, 214, 50, 14, 0},
        {IDD_STATUS, 1001, K::Static, "<target device>", 66, 7, 228, 8, ControlFlag::NoPrefix},
        {IDD_STATUS, 1002, K::Static, "<target port>", 66, 19, 69, 8, 0},
        {IDD_STATUS, 1003, K::Static, "<local port>", 66, 31, 69, 8, 0},
        {IDD_STATUS, 1004, K::Static, "<application>", 66, 55, 228, 8, ControlFlag::NoPrefix},
        {IDD_STATUS, 1006, K::Static, "<status>", 66, 43, 228, 8, 0},
        {IDD_STATUS, 1007, K::Static, "<proxy>", 66, 67, 228, 24, ControlFlag::NoPrefix},
        {IDD_ABOUTBOX, 1, K::Button, "OK", 228, 79, 50, 14, ControlFlag::GroupStart | ControlFlag::DefaultButton},
        {IDD_ABOUTBOX, 1025, K::Button, "Website...", 7, 79, 50, 14, 0},
        {IDD_ABOUTBOX, 1000, K::Static, "Quorvan Helper", 14, 44, 236, 8, ControlFlag::NoPrefix},
        {IDD_ABOUTBOX, 1023, K::Static, "Copyright", 14, 56, 235, 8, 0},
    };
    for (const auto& f : facts) {
        const ControlTemplate* c = dialog(f.dialog).control(f.id);
        ASSERT_NE(c, nullptr) << f.dialog << "/" << f.id;
        EXPECT_EQ(c->kind, f.kind) << f.dialog << "/" << f.id;
        EXPECT_EQ(c->text, f.text) << f.dialog << "/" << f.id;
        // The four values are compared as vectors, so a failure prints all of them together.
        EXPECT_EQ((std::vector<int>{c->x, c->y, c->cx, c->cy}), (std::vector<int>{f.x, f.y, f.cx, f.cy})) << f.dialog << "/" << f.id;
        // Masked compare: each listed flag must be set, and any further flags are allowed.
        EXPECT_EQ(c->flags & f.style, f.style) << f.dialog << "/" << f.id;
    }
    // Labels and groups carry no id; the icon names its resource.
    const ControlTemplate& icon = dialog(IDD_ABOUTBOX).controls[2];
    // The third control of the About box is its icon, which has no id.
    EXPECT_EQ(icon.kind, ControlKind::Icon);
    EXPECT_EQ(icon.text, "128");
    EXPECT_EQ((std::vector<int>{icon.x, icon.y, icon.cx, icon.cy}), (std::vector<int>{14, 14, 20, 20}));
    // The Network group box is the last control in the login template, after Connect and Cancel,
    // even though it frames the port and address fields above them.
    const ControlTemplate& network = dialog(IDD_LOGIN).controls.back();
    EXPECT_EQ(network.kind, ControlKind::GroupBox);
    EXPECT_EQ(network.text, "Network");
    EXPECT_EQ((std::vector<int>{network.x, network.y, network.cx, network.cy}), (std::vector<int>{7, 170, 260, 57}));
    // Each label names the field after it; a label beside no field names none.
    const DialogTemplate& settings = dialog(IDD_SETTINGS);
    // A nonzero labelFor marks a label. Labels are collected in template order, so the expected
    // list also fixes their order in the dialog.
    std::vector<std::pair<std::string, int>> labels;
    for (const auto& c : settings.controls)
        if (c.kind == ControlKind::Static && c.labelFor) labels.emplace_back(c.text, c.labelFor);
    EXPECT_EQ(labels, (std::vector<std::pair<std::string, int>>{
                          {"SSH Client:", IDC_SSH_PATH}, {"SFTP Client:", IDC_SFTP_PATH}, {"RDP Client:", IDC_RDP_PATH},
                          {"VNC Client:", IDC_VNC_PATH}, {"Use Proxy:", IDC_PROXY_CHOICE}, {"Address:", IDC_PROXY_ADDRESS},
                          {"Port:", IDC_PROXY_PORT}, {"Sign in as:", IDC_PROXY_USER}, {"Password:", IDC_PROXY_PASSWORD}}));
    EXPECT_EQ(dialog(IDD_LOGIN).control(IDC_CONNECTING_TO)->labelFor, 0);
    // The icon's bytes reach the tables: an .ico file's header (reserved 0, type 1).
    const std::string* ico = findIcon(IDR_MAINFRAME);
    ASSERT_NE(ico, nullptr);
    // The length is given as 4 because the embedded null bytes would end a plain C string at the
    // first byte.
    EXPECT_EQ(ico->substr(0, 4), std::string("\0\0\1\0", 4));
    EXPECT_EQ(dialog(IDD_SETTINGS).control(IDC_PROXY_CHOICE)->items,
              (std::vector<std::string>{"Don't use a proxy", "Use system proxy settings", "Use custom proxy settings"}));
}

// Reads the values as stored, without ${...} expansion.
class RawProperties : public Tovra::Util::PropertyFileConfiguration {
public:
    // Parses the text at construction time; raw() then only looks up values.
    explicit RawProperties(std::istream& in) : PropertyFileConfiguration(in) {}
    std::string raw(const std::string& key) const
    {
        std::string value;
        // "<absent>" keeps a missing key apart from a key stored with an empty value.
        return getRaw(key, value) ? value : "<absent>";
    }
};

struct Defaults {
    const char* name;
    std::string text;
    const char* paths[5];
    const char* logPath;
};

std::vector<Defaults> defaultsFiles()
{
    return {
        {"windows",
         std::string(windowsDefaultsFile, windowsDefaultsFileSize),
         {"%SystemRoot%\\system32\\OpenSSH\\ssh.exe", "%SystemRoot%\\system32\\OpenSSH\\sftp.exe",
          "%SystemRoot%\\system32\\mstsc.exe", "%ProgramFiles%\\RealVNC\\VNC Viewer\\vncviewer.exe",
          "%ProgramFiles%\\PuTTY\\putty.exe"},
         "${system.tempHomeDir}/${application.baseName}.log"},
        {"linux",
         std::string(linuxDefaultsFile, linuxDefaultsFileSize),
         {"/usr/bin/ssh", "/usr/bin/sftp", "/usr/bin/xfreerdp", "/usr/bin/vncviewer", "/usr/bin/putty"},
         // The user's state directory, not the shared temporary one.
         "${system.stateHomeDir}quorvan/${application.baseName}.log"},
    };
}

TEST(ResourcesTest, DefaultsHoldTheKeysInGroupsWithCrLfLines)
{
    // The "" entries are blank lines, which separate the groups. substr(0, find('=')) gives "" for
    // an empty line and the whole line when it has no "=".
    const std::vector<std::string> keys = {
        "product.guid", "product.url", "", "sshPath", "sftpPath", "rdpPath", "vncPath", "puttyPath", "",
        "logging.loggers.root.channel", "logging.loggers.root.level", "", "logging.channels.null.class", "",
        "logging.channels.file.class", "logging.channels.file.pattern", "logging.channels.file.path",
        "logging.channels.file.rotation", "logging.channels.file.archive", "logging.channels.file.purgeCount"};
    std::string guid[2], url[2];
    int i = 0;
    for (const auto& d : defaultsFiles()) {
        std::vector<std::string> lineKeys;
        std::size_t pos = 0;
        // Each line must end in LF with a CR just before it. For example "a=1\r\n" at pos 0 gives
        // lf 4, text[3] is '\r', and the line is "a=1".
        while (pos < d.text.size()) {
            std::size_t lf = d.text.find('\n', pos);
            // A last line without LF makes find return npos, so the file must end with a line
            // break.
            ASSERT_NE(lf, std::string::npos) << d.name << ": the last line ends too";
            // lf must be past pos, so a bare LF with no CR before it fails here, before text[lf -
            // 1] is read.
            ASSERT_GT(lf, pos) << d.name;
            ASSERT_EQ(d.text[lf - 1], '\r') << d.name << " at " << lf;
            std::string line = d.text.substr(pos, lf - 1 - pos);
            // A CR anywhere else inside a line is not allowed.
            EXPECT_EQ(line.find('\r'), std::string::npos) << d.name;
            lineKeys.push_back(line.substr(0, line.find('=')));
            pos = lf + 1;
        }
        EXPECT_EQ(lineKeys, keys) << d.name;

        std::istringstream in(d.text);
        Tovra::AutoPtr<RawProperties> props(new RawProperties(in));
        const char* pathKeys[] = {"sshPath", "sftpPath", "rdpPath", "vncPath", "puttyPath"};
        for (int k = 0; k < 5; ++k) EXPECT_EQ(props->raw(pathKeys[k]), d.paths[k]) << d.name;
        EXPECT_EQ(props->raw("logging.loggers.root.channel"), "null");
        EXPECT_EQ(props->raw("logging.loggers.root.level"), "none");
        EXPECT_EQ(props->raw("logging.channels.null.class"), "NullChannel");
        EXPECT_EQ(props->raw("logging.channels.file.class"), "FileChannel");
        EXPECT_EQ(props->raw("logging.channels.file.pattern"), "%L%Y-%m-%d %H:%M:%S.%i [%p] %s<%I>: %t");
        EXPECT_EQ(props->raw("logging.channels.file.path"), d.logPath) << d.name;
        EXPECT_EQ(props->raw("logging.channels.file.rotation"), "1024K");
        EXPECT_EQ(props->raw("logging.channels.file.archive"), "number");
        EXPECT_EQ(props->raw("logging.channels.file.purgeCount"), "5");
        // Index 0 is the Windows file and index 1 the Linux file, following the order in
        // defaultsFiles().
        guid[i] = props->raw("product.guid");
        url[i] = props->raw("product.url");
        ++i;
    }
    // 38 characters is two braces, 32 hex digits and four dashes. With "{" at index 0 and eight
    // digits after it, the first dash sits at index 9.
    ASSERT_EQ(guid[0].size(), 38u);
    EXPECT_EQ(guid[0].front(), '{');
    EXPECT_EQ(guid[0].back(), '}');
    for (int k : {9, 14, 19, 24}) EXPECT_EQ(guid[0][k], '-') << k;
    EXPECT_EQ(url[0].rfind("https://", 0), 0u);
    // Both platforms must share the same product identifier and URL.
    EXPECT_EQ(guid[1], guid[0]);
    EXPECT_EQ(url[1], url[0]);
    // Pins the exact byte count of the Windows file, so any edit to it, even to white space, shows
    // up here.
    EXPECT_EQ(windowsDefaultsFileSize, 792u);
}

TEST(ResourcesTest, BuiltInDefaultsAreThePlatformsFileByteForByte)
{
#ifdef _WIN32
    // The preprocessor picks the file of the platform being built, so each build checks only its
    // own defaults.
    const std::string expected(windowsDefaultsFile, windowsDefaultsFileSize);
#else
    const std::string expected(linuxDefaultsFile, linuxDefaultsFileSize);
#endif
    EXPECT_EQ(Quorvex::builtInDefaults(), expected);
}

} // namespace
