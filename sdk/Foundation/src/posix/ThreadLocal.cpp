// POSIX: per-thread slots are thread-specific keys, whose destructor destroys a thread's object
// when the thread ends.
#include "Tovra/ThreadLocal.h"

#include "Tovra/Exception.h"

#include <pthread.h>

namespace Tovra {

namespace {

pthread_key_t keyOf(unsigned long index)
{
    return static_cast<pthread_key_t>(index);
}

} // namespace

ThreadSlot::ThreadSlot(Destroy destroy) : _index(0), _destroy(destroy)
{
    pthread_key_t key;
    if (const int rc = pthread_key_create(&key, _destroy); rc != 0)
        throw SystemException("No thread-specific key left", rc);
    _index = static_cast<unsigned long>(key);
}

void* ThreadSlot::get() const
{
    return pthread_getspecific(keyOf(_index));
}

void ThreadSlot::set(void* value)
{
    if (const int rc = pthread_setspecific(keyOf(_index), value); rc != 0)
        throw SystemException("Cannot store a thread-specific value", rc);
}

} // namespace Tovra
