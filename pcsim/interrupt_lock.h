// The lock between the foreground and the thread that delivers interrupts. It inherits
// priority: the delivering thread runs with real-time scheduling, and a foreground holding
// the lock could otherwise be preempted by ordinary load while that thread waits for it.
#pragma once

#include <pthread.h>

namespace pcsim {

// A mutex meeting the standard Lockable requirements whose holder, while a thread of higher
// priority waits for it, runs at that thread's priority until it unlocks. Where the system
// cannot make such a mutex it is a plain one.
class InterruptLock {
  public:
    // Throws std::system_error if the system cannot make even a plain mutex.
    InterruptLock();
    ~InterruptLock();
    InterruptLock(const InterruptLock&) = delete;
    InterruptLock& operator=(const InterruptLock&) = delete;

    // Throws std::system_error if the system refuses the lock, as std::mutex does: a Lockable
    // has no other way to say that it failed, and the kernel refuses a priority-inheriting lock
    // only when it has run out of room for one, which no caller could go on from.
    void lock();
    // Called only by the thread that holds the lock.
    void unlock();
    bool try_lock();

    // Whether the mutex was made with the priority-inheriting protocol.
    bool inherits_priority() const;

  private:
    // The attributes the mutex was made with, kept so that its protocol can be read back.
    pthread_mutexattr_t attributes_;
    pthread_mutex_t mutex_;
};

}  // namespace pcsim
