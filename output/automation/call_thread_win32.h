// The thread a spreadsheet program's calls are made on: each instance of a
// program has one, with a COM apartment of its own, so that the thread that
// asks for the calls (the window's) waits for any one of them no longer than
// the bound, whatever the program does. Past the bound the call is expired:
// the caller's expiry runs (it ends the instance where the run proved it its
// own), COM is asked to cancel the call, and the call has kLetGoAfter more
// to come back. One that still does not is left behind with its thread: the
// caller never waits for that thread again, and never touches what it holds
// (its proxies are released there, if the call ever returns).
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace lorvane {

// How long a call past its bound, its instance ended or not, is waited for
// before it is left behind: enough for COM to tell a call to an ended
// process failed.
inline constexpr DWORD kLetGoAfterMs = 3000;
// How long a call posted for nobody waiting (post_call) is made again while
// the program turns it away as busy.
inline constexpr DWORD kPostedRetriesMs = 30000;

// The bound of each call, as set_system_call_bound set it.
DWORD system_call_bound_ms();
// The bound of a print's calls in all (PrintBound): twice that of one.
inline DWORD print_bound_ms() { return 2 * system_call_bound_ms(); }

// Which print (PrintBound) this thread is in: a number of its own for each
// outermost one, 0 outside any.
unsigned long long current_print();

// What a call on the thread knows of its bound.
class CallWatch {
 public:
  // `retries`: how often a call turned away as busy is made again before it
  // is given up, where no bound ends it (a call made later, for nobody
  // waiting); without, as often as the bound allows.
  explicit CallWatch(int retries = -1) : retries_left_(retries) {}
  // Whether the call has run past its bound.
  bool expired() const;
  // Whether a call the program turned away as busy may be made again: not
  // past the bound nor out of retries (each answer counts one).
  bool may_retry();
  // Waits 100 ms before a call the program turned away as busy is made
  // again; false where it may not be.
  bool wait_to_retry();
  // The call is back: an expiry under way is waited for, none starts from
  // now on, and the answer tells whether the call ran past its bound.
  bool finish();

 private:
  friend class CallThread;
  // Past the bound: runs `expire` and marks the call expired, unless it is
  // back already.
  void expire(const std::function<void()>& expire);

  mutable std::mutex mutex_;
  bool back_ = false;
  bool expired_ = false;
  int retries_left_;
};

// Waits up to `ms` for every call thread to have ended, but those left
// behind; true once they have.
bool call_threads_ended(DWORD ms);

class CallThread {
 public:
  // Starts the thread. Throws Error where none can be made.
  CallThread();
  // The thread ends once the calls given to it are done; it is not waited
  // for.
  ~CallThread();
  CallThread(const CallThread&) = delete;
  CallThread& operator=(const CallThread&) = delete;

  using Call = std::function<void(CallWatch&)>;

  // Makes `call` on the thread and waits for it: true once it is done;
  // false once it ran past the bound (then `expire` ran, on this thread) and
  // past kLetGoAfter, and was left behind with the thread. `call` must own
  // what it uses: a call left behind may still run on.
  bool run(Call call, const std::function<void()>& expire);
  // Makes `call` on the thread after those before it, without waiting for
  // it (a release).
  void post(std::function<void()> call);
  // Makes a call to the program likewise, for nobody waiting: turned away
  // as busy, it is made again for kPostedRetriesMs at most.
  void post_call(Call call);
  // Whether a call was left behind there: nothing more is asked of it.
  bool left_behind() const { return left_behind_; }

  // What the caller and the thread share.
  struct Queue;

 private:
  std::shared_ptr<Queue> queue_;
  DWORD thread_id_ = 0;
  bool left_behind_ = false;
};

}  // namespace lorvane
