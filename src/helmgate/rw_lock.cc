#include "helmgate/rw_lock.h"

#include <cerrno>
#include <system_error>

namespace kestrix::helmgate {
namespace {

void check(int rc, const char* what) {
  if (rc != 0) throw std::system_error(rc, std::generic_category(), what);
}

}  // namespace

RWLock::RWLock() {
  pthread_rwlockattr_t attr;
  pthread_rwlockattr_init(&attr);
  // glibc honours writer preference only in this non-recursive form: a reader
  // must not take the lock twice, which no caller does.
  pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  check(pthread_rwlock_init(&rw_, &attr), "pthread_rwlock_init");
  pthread_rwlockattr_destroy(&attr);
}

RWLock::~RWLock() { pthread_rwlock_destroy(&rw_); }

void RWLock::lock() { check(pthread_rwlock_wrlock(&rw_), "pthread_rwlock_wrlock"); }
bool RWLock::try_lock() { return pthread_rwlock_trywrlock(&rw_) == 0; }
void RWLock::unlock() { pthread_rwlock_unlock(&rw_); }
void RWLock::lock_shared() {
  int rc;
  while ((rc = pthread_rwlock_rdlock(&rw_)) == EAGAIN) {
  }  // too many readers at once: wait for one to leave
  check(rc, "pthread_rwlock_rdlock");
}
bool RWLock::try_lock_shared() { return pthread_rwlock_tryrdlock(&rw_) == 0; }
void RWLock::unlock_shared() { pthread_rwlock_unlock(&rw_); }

}  // namespace kestrix::helmgate
