/*
 * Writes each log message with a console color picked by its priority, one color per priority from
 * fatal (1) to trace (8). Colors are set and read as properties such as "errorColor" using the
 * names in COLOR_NAMES; "enableColors" is also handled here, and other names go to Channel.
 */
#include "Tovra/WindowsColorConsoleChannel.h"

#include "Tovra/Exception.h"
#include "Tovra/String.h"

namespace Tovra {

namespace {

struct ColorName {
    const char* name;
    int color;
};

constexpr ColorName COLOR_NAMES[] = {
    {"default", WindowsColorConsoleChannel::CC_DEFAULT}, {"black", WindowsColorConsoleChannel::CC_BLACK},
    {"red", WindowsColorConsoleChannel::CC_RED}, {"green", WindowsColorConsoleChannel::CC_GREEN},
    {"brown", WindowsColorConsoleChannel::CC_BROWN}, {"blue", WindowsColorConsoleChannel::CC_BLUE},
    {"magenta", WindowsColorConsoleChannel::CC_MAGENTA}, {"cyan", WindowsColorConsoleChannel::CC_CYAN},
    {"gray", WindowsColorConsoleChannel::CC_GRAY}, {"darkGray", WindowsColorConsoleChannel::CC_DARKGRAY},
    {"lightRed", WindowsColorConsoleChannel::CC_LIGHTRED}, {"lightGreen", WindowsColorConsoleChannel::CC_LIGHTGREEN},
    {"yellow", WindowsColorConsoleChannel::CC_YELLOW}, {"lightBlue", WindowsColorConsoleChannel::CC_LIGHTBLUE},
    {"lightMagenta", WindowsColorConsoleChannel::CC_LIGHTMAGENTA},
    {"lightCyan", WindowsColorConsoleChannel::CC_LIGHTCYAN}, {"white", WindowsColorConsoleChannel::CC_WHITE}};

// Index = priority; index 0 is unused.
constexpr const char* COLOR_PROPERTIES[9] = {nullptr, "fatalColor", "criticalColor", "errorColor", "warningColor",
                                              "noticeColor", "informationColor", "debugColor", "traceColor"};

// Returns 0 for names that are not color properties, which the callers' if-conditions treat as
// false.
int colorProperty(const std::string& name)
{
    for (int prio = 1; prio <= 8; ++prio)
        if (name == COLOR_PROPERTIES[prio]) return prio;
    return 0;
}

} // namespace

WindowsColorConsoleChannel::WindowsColorConsoleChannel()
    : _colors{CC_DEFAULT, CC_LIGHTRED, CC_LIGHTRED, CC_LIGHTRED, CC_YELLOW,
              CC_DEFAULT, CC_DEFAULT, CC_GRAY,     CC_GRAY}
{
    initConsole();
}

void WindowsColorConsoleChannel::log(const Message& msg)
{
    const int prio = msg.getPriority();
    // Priorities outside 1 to 8 are written in the default color.
    write(msg.getText(), prio >= 1 && prio <= 8 ? _colors[prio] : CC_DEFAULT);
}

void WindowsColorConsoleChannel::setProperty(const std::string& name, const std::string& value)
{
    // Only the exact text "true" sets the flag; "TRUE" or "1" clears it.
    if (name == "enableColors") _enableColors = value == "true";
    else if (const int prio = colorProperty(name)) _colors[prio] = parseColor(value);
    else Channel::setProperty(name, value);
}

std::string WindowsColorConsoleChannel::getProperty(const std::string& name) const
{
    if (name == "enableColors") return _enableColors ? "true" : "false";
    if (const int prio = colorProperty(name)) return formatColor(_colors[prio]);
    return Channel::getProperty(name);
}

int WindowsColorConsoleChannel::parseColor(const std::string& value)
{
    // Names match without regard to ASCII case, so "LightRed" is accepted.
    for (const auto& entry : COLOR_NAMES)
        if (equalsIgnoreCase(value, entry.name)) return entry.color;
    throw InvalidArgumentException("Invalid color value", value);
}

std::string WindowsColorConsoleChannel::formatColor(int color)
{
    for (const auto& entry : COLOR_NAMES)
        if (entry.color == color) return entry.name;
    // A value found in no entry reads back as "default".
    return "default";
}

} // namespace Tovra
