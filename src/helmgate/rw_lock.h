// RWLock is a reader/writer lock that lets a waiting writer in before readers
// that come later, so a steady stream of listings cannot starve creations.
// (std::shared_mutex on glibc prefers readers.) Meets the SharedMutex
// requirements: use it with std::unique_lock and std::shared_lock.
#ifndef KESTRIX_HELMGATE_RW_LOCK_H_
#define KESTRIX_HELMGATE_RW_LOCK_H_

#include <pthread.h>

namespace kestrix::helmgate {

class RWLock {
 public:
  RWLock();
  ~RWLock();
  RWLock(const RWLock&) = delete;
  RWLock& operator=(const RWLock&) = delete;

  void lock();
  bool try_lock();
  void unlock();
  void lock_shared();
  bool try_lock_shared();
  void unlock_shared();

 private:
  pthread_rwlock_t rw_;
};

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_RW_LOCK_H_
