// A fork while another thread of the parent keeps using a process-wide pool:
// the child must find the pool's lock free and the pool usable. Runs
// `churn()` over and over on a thread of the parent while 20 children are
// forked one after the other; each child runs `child()` (which returns its
// exit status, 0 for success) under a 10 s alarm, so that a deadlock ends
// the child instead of the test run.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace tw::test {

template <typename Churn, typename Child>
void fork_rounds_during(Churn churn, Child child) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's own allocator takes no lock around fork (GCC 12's
  // runtime): a child forked while the parent's other thread allocates can
  // hang in the sanitizer before it reaches any code of ours.
  GTEST_SKIP() << "a fork during allocation can hang the sanitizer's allocator";
#elif defined(__SANITIZE_THREAD__)
  // The thread sanitizer ends a child of a threaded parent that starts a
  // thread.
  GTEST_SKIP() << "the thread sanitizer supports no threads after a threaded fork";
#endif
  std::atomic<bool> stop{false};
  std::thread busy([&] {
    while (!stop.load()) churn();
  });
  // A failed assertion returns early: the busy thread is stopped and joined
  // on every way out.
  struct Stopper {
    std::atomic<bool>& stop;
    std::thread& busy;
    ~Stopper() {
      stop = true;
      busy.join();
    }
  } stopper{stop, busy};
  for (int round = 0; round < 20; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      alarm(10);
      _exit(child());
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "round " << round << ": status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round;
  }
}

}  // namespace tw::test
