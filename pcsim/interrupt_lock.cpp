// The priority-inheriting interrupt lock.
#include "pcsim/interrupt_lock.h"

#include <system_error>

namespace pcsim {

InterruptLock::InterruptLock() {
    pthread_mutexattr_init(&attributes_);
    // Inheritance needs the kernel's priority-inheriting futexes; without them the protocol,
    // or the mutex made with it, is refused and the lock works as a plain mutex.
    if (pthread_mutexattr_setprotocol(&attributes_, PTHREAD_PRIO_INHERIT) == 0 &&
        pthread_mutex_init(&mutex_, &attributes_) == 0) {
        return;
    }
    pthread_mutexattr_setprotocol(&attributes_, PTHREAD_PRIO_NONE);
    const int error = pthread_mutex_init(&mutex_, &attributes_);
    if (error != 0) {
        pthread_mutexattr_destroy(&attributes_);
        throw std::system_error(error, std::system_category(), "interrupt lock");
    }
}

InterruptLock::~InterruptLock() {
    pthread_mutex_destroy(&mutex_);
    pthread_mutexattr_destroy(&attributes_);
}

void InterruptLock::lock() {
    const int error = pthread_mutex_lock(&mutex_);
    if (error != 0) throw std::system_error(error, std::system_category(), "interrupt lock");
}

void InterruptLock::unlock() {
    pthread_mutex_unlock(&mutex_);
}

bool InterruptLock::try_lock() {
    return pthread_mutex_trylock(&mutex_) == 0;
}

bool InterruptLock::inherits_priority() const {
    int protocol = PTHREAD_PRIO_NONE;
    return pthread_mutexattr_getprotocol(&attributes_, &protocol) == 0 &&
           protocol == PTHREAD_PRIO_INHERIT;
}

}  // namespace pcsim
