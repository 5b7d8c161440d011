// The contract suite's driver of the scripted back end: the script's own handle does what a user
// does, and the timers fire when it ticks them.
#pragma once

#include "BackendDriver.h"

#include "Tovra/Exception.h"
#include "Tovra/UI/ScriptedBackend.h"

#include <memory>

namespace Tovra::UI::Testing {

// Keeps a stack of the ScriptedDialog handles whose scripts are running, so every action goes to
// the innermost dialog.
class ScriptedDriver : public BackendDriver {
public:
    // Keeps a raw pointer to the back end it installs. The pointer stays valid until the
    // destructor uninstalls it.
    ScriptedDriver()
    {
        auto backend = std::make_unique<ScriptedBackend>();
        _backend = backend.get();
        setBackend(std::move(backend));
    }
    ~ScriptedDriver() override { setBackend(nullptr); }

    void onDialog(int templateId, Script script) override
    {
        // Pop's destructor removes the handle even when the script throws, so the stack stays
        // balanced. The lambda captures this, so the driver must outlive every script it has
        // registered.
        _backend->onDialog(templateId, [this, script](ScriptedDialog& dialog) {
            _running.push_back(&dialog);
            struct Pop {
                std::vector<ScriptedDialog*>& running;
                ~Pop() { running.pop_back(); }
            } pop{_running};
            script();
        });
    }

    void type(int id, const std::string& text) override { current().type(id, text); }
    void click(int id) override { current().click(id); }
    void select(int id, int index) override { current().select(id, index); }
    void enter() override { current().enter(); }
    void escape() override { current().escape(); }
    void close() override { current().command(WindowCommand::Close); }
    void about() override { current().command(WindowCommand::About); }

    bool runTimersUntil(const std::function<bool()>& done) override
    {
        // Each tick is one period of every timer; far more than any test needs.
        for (int i = 0; i < 1000 && !done() && !current().ended(); ++i) current().tick();
        return done();
    }

    void answerMessageBox(std::optional<Result> answer) override
    {
        // Nothing is queued for a close. The box then gets the back end's answer for an empty
        // queue, which is why such an answer has to be queued last.
        if (answer) _backend->answerMessageBox(*answer);
    }
    void answerFileDialog(std::optional<std::string> path) override { _backend->answerFileDialog(std::move(path)); }

    std::vector<MessageBoxSeen> messageBoxes() const override
    {
        std::vector<MessageBoxSeen> seen;
        // Copies only the fields MessageBoxSeen compares; the owner fields are dropped.
        for (const auto& box : _backend->messageBoxes()) seen.push_back({box.text, box.caption, box.icon, box.buttons});
        return seen;
    }

    int focus() const override { return current().focus(); }
    int icon() const override { return current().icon(); }

private:
    // Throws IllegalStateException when no script is running.
    ScriptedDialog& current() const
    {
        if (_running.empty()) throw IllegalStateException("No scripted dialog is running");
        return *_running.back();
    }

    ScriptedBackend* _backend = nullptr;
    std::vector<ScriptedDialog*> _running;
};

} // namespace Tovra::UI::Testing
