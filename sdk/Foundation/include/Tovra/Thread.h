// A thread of the class library: it runs a Runnable, has a name and a process-unique id.
//
// current() answers the Thread object running the caller, or nullptr on a thread the library
// did not start (such as the main thread); currentId() answers 0 there. Exceptions escaping the
// runnable go to the ErrorHandler. A Thread must be joined (or never started) before it is
// destroyed; the destructor joins a thread still running. The one exception is the thread's own
// body dropping the last reference to its Thread: the destructor then detaches, and the body
// must not touch the object afterwards (the library itself no longer does).
#pragma once

#include "Tovra/Event.h"
#include "Tovra/Mutex.h"
#include "Tovra/Runnable.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace Tovra {

class Thread {
public:
    enum Priority { PRIO_LOWEST, PRIO_LOW, PRIO_NORMAL, PRIO_HIGH, PRIO_HIGHEST };

    Thread();
    explicit Thread(const std::string& name);
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    int id() const { return _id; }
    std::string name() const;
    std::string getName() const { return name(); }
    void setName(const std::string& name);
    // Takes effect at once when called on the running thread itself, otherwise when the thread
    // starts. Applied on Windows; recorded only on Linux.
    void setPriority(Priority prio);
    Priority getPriority() const { return _priority; }

    // The runnable must outlive the thread's run. Throws SystemException when already running.
    void start(Runnable& target);
    void start(std::function<void()> fn);
    void join();
    bool tryJoin(long milliseconds);
    bool isRunning() const { return _state->running.load(); }

    static Thread* current();
    static int currentId();
    static void sleep(long milliseconds);
    static void yield();

private:
    // What the running thread updates after its body returns. It is shared with the thread, so a
    // Thread destroyed by its own body leaves the thread nothing freed to write to.
    struct State {
        std::atomic<bool> running{false};
        Event done{Event::EVENT_MANUALRESET};
    };

    void startImpl(std::function<void()> body);

    const int _id;
    mutable FastMutex _nameMutex;
    std::string _name;
    std::atomic<Priority> _priority{PRIO_NORMAL};
    std::shared_ptr<State> _state = std::make_shared<State>();
    std::thread _thread;
};

} // namespace Tovra
