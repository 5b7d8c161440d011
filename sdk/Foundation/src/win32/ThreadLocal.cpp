// Win32: per-thread slots are fiber-local storage slots, whose callback destroys a thread's
// object when the thread ends.
#include "Tovra/ThreadLocal.h"

#include "Tovra/Exception.h"

#include <windows.h>

namespace Tovra {

namespace {

// The callback gets only the stored pointer, so the slot stores the object together with the
// function that destroys it.
struct Cell {
    void* value;
    ThreadSlot::Destroy destroy;
};

void NTAPI destroyCell(void* pCell)
{
    auto* cell = static_cast<Cell*>(pCell);
    cell->destroy(cell->value);
    delete cell;
}

} // namespace

ThreadSlot::ThreadSlot(Destroy destroy) : _index(FlsAlloc(destroyCell)), _destroy(destroy)
{
    if (_index == FLS_OUT_OF_INDEXES) throw SystemException("No fiber-local storage slot left", int(GetLastError()));
}

void* ThreadSlot::get() const
{
    const auto* cell = static_cast<const Cell*>(FlsGetValue(_index));
    return cell ? cell->value : nullptr;
}

void ThreadSlot::set(void* value)
{
    if (auto* cell = static_cast<Cell*>(FlsGetValue(_index))) {
        cell->value = value;
        return;
    }
    auto* cell = new Cell{value, _destroy};
    if (!FlsSetValue(_index, cell)) {
        const DWORD error = GetLastError();
        delete cell;
        throw SystemException("Cannot store a fiber-local value", int(error));
    }
}

} // namespace Tovra
