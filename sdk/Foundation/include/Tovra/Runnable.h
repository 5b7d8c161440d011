// The work a Thread runs.
#pragma once

#include <functional>
#include <utility>

namespace Tovra {

class Runnable {
public:
    virtual ~Runnable() = default;
    virtual void run() = 0;
};

// Adapts a callable to Runnable.
class FunctionRunnable : public Runnable {
public:
    explicit FunctionRunnable(std::function<void()> fn) : _fn(std::move(fn)) {}
    void run() override { _fn(); }

private:
    std::function<void()> _fn;
};

} // namespace Tovra
