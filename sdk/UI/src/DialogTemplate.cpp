/*
 * Keeps process-wide registries, keyed by int id, of dialog templates, strings and icon data, each
 * map created on first use. Registering an id again replaces its entry. Lookups give nullptr, or
 * an empty string, when the id is absent. parseMnemonic turns a label with '&' markers into plain
 * text plus the position of its access key.
 */
#include "Tovra/UI/DialogTemplate.h"

#include <map>

namespace Tovra::UI {

namespace {
std::map<int, DialogTemplate>& templates()
{
    static std::map<int, DialogTemplate> instance;
    return instance;
}

std::map<int, std::string>& strings()
{
    static std::map<int, std::string> instance;
    return instance;
}

std::map<int, std::string>& icons()
{
    static std::map<int, std::string> instance;
    return instance;
}
} // namespace

const ControlTemplate* DialogTemplate::control(int controlId) const
{
    // A linear search in which the first control with the id wins when ids repeat.
    for (const auto& c : controls)
        if (c.id == controlId) return &c;
    return nullptr;
}

std::vector<int> DialogTemplate::tabOrder() const
{
    std::vector<int> ids;
    // Tab order is the template's control order, limited to controls flagged TabStop.
    for (const auto& c : controls)
        if (c.flags & ControlFlag::TabStop) ids.push_back(c.id);
    return ids;
}

void registerDialogTemplate(DialogTemplate dialogTemplate)
{
    // The id is copied first because C++17 evaluates the right side of the assignment, which moves
    // the template, before the subscript.
    int id = dialogTemplate.id;
    templates()[id] = std::move(dialogTemplate);
}

const DialogTemplate* findDialogTemplate(int templateId)
{
    auto it = templates().find(templateId);
    return it == templates().end() ? nullptr : &it->second;
}

void registerString(int id, std::string text)
{
    strings()[id] = std::move(text);
}

std::string findString(int id)
{
    auto it = strings().find(id);
    // An absent id and a string registered as empty give the same result.
    return it == strings().end() ? std::string() : it->second;
}

void registerIcon(int id, std::string data)
{
    icons()[id] = std::move(data);
}

const std::string* findIcon(int id)
{
    auto it = icons().find(id);
    return it == icons().end() ? nullptr : &it->second;
}

// "&&" becomes a literal '&'; only the first other marker sets index, and later markers just keep
// their letter. For "&&Save &as" the result is "&Save as" with index 6.
MnemonicText parseMnemonic(const std::string& marked)
{
    MnemonicText result;
    for (std::size_t i = 0; i < marked.size(); ++i) {
        if (marked[i] != '&') {
            result.text += marked[i];
            continue;
        }
        // A lone '&' at the very end is dropped.
        if (i + 1 == marked.size()) break;
        if (marked[i + 1] == '&') {
            result.text += '&';
        } else if (result.index < 0) {
            result.index = static_cast<int>(result.text.size());
            result.text += marked[i + 1];
        } else {
            result.text += marked[i + 1];
        }
        ++i;
    }
    return result;
}

} // namespace Tovra::UI
