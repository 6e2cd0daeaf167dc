#include "output/automation/call_thread_win32.h"

#include <objbase.h>
#include <objidl.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <utility>

#include "content/error.h"
#include "output/automation/automation.h"
#include "output/common/win32_text.h"

namespace lorvane {
namespace {

std::atomic<DWORD> call_bound_ms{static_cast<DWORD>(kSystemCallBound.count())};

// The watch of the call the thread is making (the filter's question).
thread_local CallWatch* current_call = nullptr;

// When the print under way on this thread (PrintBound) has waited its
// bound in all, in GetTickCount64's time; 0 outside one.
thread_local ULONGLONG print_deadline = 0;
thread_local unsigned long long print_serial = 0;
std::atomic<unsigned long long> prints_begun{0};

// How long a call made now may be waited for: the bound, cut to what is
// left of the print's.
DWORD call_wait_ms() {
  const DWORD bound = system_call_bound_ms();
  if (print_deadline == 0) return bound;
  const ULONGLONG now = GetTickCount64();
  if (now >= print_deadline) return 0;
  return static_cast<DWORD>(std::min<ULONGLONG>(bound, print_deadline - now));
}

// A call thread's message filter: a call the program turns away as busy is
// made again every 100 ms until its bound, and a call past its bound is
// cancelled at the next message (the expiry posts one). Where COM asks it
// (Windows; Wine never does), it is what ends the wait.
class MessageFilter final : public IMessageFilter {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IMessageFilter) {
      *out = static_cast<IMessageFilter*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // One for the process, never freed.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD, HTASK, DWORD,
                                             LPINTERFACEINFO) override {
    return SERVERCALL_ISHANDLED;
  }
  DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK, DWORD elapsed_ms,
                                            DWORD reject_type) override {
    const bool expired = current_call != nullptr
                             ? !current_call->may_retry()
                             : elapsed_ms >= system_call_bound_ms();
    if (expired || (reject_type != SERVERCALL_RETRYLATER &&
                    reject_type != SERVERCALL_REJECTED))
      return static_cast<DWORD>(-1);
    return 100;
  }
  DWORD STDMETHODCALLTYPE MessagePending(HTASK, DWORD, DWORD) override {
    return current_call != nullptr && current_call->expired()
               ? PENDINGMSG_CANCELCALL
               : PENDINGMSG_WAITDEFPROCESS;
  }
};

MessageFilter message_filter;

// The window's handler of its events while a call is waited for
// (while_calls_wait), whether it is running, and whether it gave the waits
// up.
std::function<bool()> waiting_window;
bool handling_events = false;
bool given_up = false;

enum class Waited { done, timed_out, given_up };

// Hands the window its pending events; false once it gave the waits up. (An
// event a wait's handler takes that makes a call waits for it without
// events.)
bool waits_go_on() {
  if (given_up) return false;
  if (!waiting_window || handling_events) return true;
  handling_events = true;
  const bool open = waiting_window();
  handling_events = false;
  if (!open) given_up = true;
  return open;
}

// Waits for `done` at most `ms`. With the window's handler set, the
// window's events are handled meanwhile, so that it repaints and answers
// (Windows marks a window that takes no message for 5 s as hung), and the
// wait ends as soon as it gives the waits up. Without it, only the messages
// other threads send this one are handled (a program's start broadcasts
// some, and waits for every top-level window's answer) and its queue is
// peeked at, so that Windows does not take its windows for hung; nothing
// posted to it is taken.
Waited wait_for(HANDLE done, DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  for (;;) {
    if (!waits_go_on()) return Waited::given_up;
    const bool events = waiting_window && !handling_events;
    const ULONGLONG now = GetTickCount64();
    const DWORD left = now >= end ? 0 : static_cast<DWORD>(end - now);
    const DWORD slice = std::min<DWORD>(left, events ? 100 : 1000);
    const DWORD woke =
        events
            ? MsgWaitForMultipleObjectsEx(1, &done, slice, QS_ALLINPUT,
                                          MWMO_INPUTAVAILABLE)
            : MsgWaitForMultipleObjects(1, &done, FALSE, slice, QS_SENDMESSAGE);
    if (woke == WAIT_OBJECT_0) return Waited::done;
    if (!events) {
      MSG message;
      PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    }
    if (woke == WAIT_FAILED || left == 0)
      return WaitForSingleObject(done, woke == WAIT_FAILED ? left : 0) ==
                     WAIT_OBJECT_0
                 ? Waited::done
                 : Waited::timed_out;
  }
}

}  // namespace

DWORD system_call_bound_ms() { return call_bound_ms; }

void while_calls_wait(std::function<bool()> handle) {
  waiting_window = std::move(handle);
  given_up = false;
}

bool waits_given_up() { return given_up; }

PrintBound::PrintBound() : outer_(print_deadline) {
  if (print_deadline != 0) return;
  print_deadline = GetTickCount64() + print_bound_ms();
  print_serial = ++prints_begun;
}

PrintBound::~PrintBound() {
  print_deadline = outer_;
  if (outer_ == 0) print_serial = 0;
}

unsigned long long current_print() { return print_serial; }

bool PrintBound::spent() {
  return print_deadline != 0 && GetTickCount64() >= print_deadline;
}

bool PrintBound::cuts_next_call() {
  return call_wait_ms() < system_call_bound_ms();
}

void set_system_call_bound(std::chrono::milliseconds bound) {
  call_bound_ms = static_cast<DWORD>(bound.count());
}

bool CallWatch::expired() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return expired_;
}

bool CallWatch::may_retry() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (expired_ || retries_left_ == 0) return false;
  if (retries_left_ > 0) --retries_left_;
  return true;
}

bool CallWatch::wait_to_retry() {
  if (!may_retry()) return false;
  Sleep(100);
  return !expired();
}

bool CallWatch::finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  back_ = true;
  return expired_;
}

void CallWatch::expire(const std::function<void()>& expire) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (back_) return;
  expire();
  expired_ = true;
}

namespace {

// The call threads running, and those of them left behind.
std::atomic<long> threads_running{0};
std::atomic<long> threads_left_behind{0};

struct Task {
  explicit Task(CallThread::Call call, int retries = -1)
      : call(std::move(call)),
        watch(retries),
        done(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Task() {
    if (done != nullptr) CloseHandle(done);
  }
  CallThread::Call call;
  CallWatch watch;
  HANDLE done;
};

}  // namespace

// What the caller and the thread share; the thread keeps it as long as it
// runs, the caller as long as it has the CallThread.
struct CallThread::Queue {
  Queue() : ready(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~Queue() {
    if (ready != nullptr) CloseHandle(ready);
  }
  void push(std::shared_ptr<Task> task) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      tasks.push_back(std::move(task));
    }
    SetEvent(ready);
  }

  std::mutex mutex;
  std::deque<std::shared_ptr<Task>> tasks;
  bool ending = false;
  HANDLE ready;
};

namespace {

// The thread: COM, apartment-threaded, with the message filter; then each
// task in turn, handling the apartment's messages between them, until the
// CallThread has gone and nothing is left to do.
DWORD WINAPI call_thread_main(void* given) {
  std::shared_ptr<CallThread::Queue>* handed =
      static_cast<std::shared_ptr<CallThread::Queue>*>(given);
  std::shared_ptr<CallThread::Queue> queue = std::move(*handed);
  delete handed;
  struct Running {
    ~Running() { --threads_running; }
  } running;
  const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  if (com) CoRegisterMessageFilter(&message_filter, nullptr);
  for (;;) {
    std::shared_ptr<Task> task;
    {
      std::lock_guard<std::mutex> lock(queue->mutex);
      if (!queue->tasks.empty()) {
        task = std::move(queue->tasks.front());
        queue->tasks.pop_front();
      } else if (queue->ending) {
        break;
      }
    }
    if (task == nullptr) {
      MsgWaitForMultipleObjects(1, &queue->ready, FALSE, INFINITE, QS_ALLINPUT);
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
      continue;
    }
    current_call = &task->watch;
    try {
      task->call(task->watch);
    } catch (...) {
      // A call says how it went in what it owns; nothing escapes the thread.
    }
    current_call = nullptr;
    task->watch.finish();
    SetEvent(task->done);
  }
  if (com) CoUninitialize();
  return 0;
}

}  // namespace

CallThread::CallThread() : queue_(std::make_shared<Queue>()) {
  auto* handed = new std::shared_ptr<Queue>(queue_);
  ++threads_running;
  HANDLE thread =
      CreateThread(nullptr, 0, call_thread_main, handed, 0, &thread_id_);
  if (thread == nullptr) {
    --threads_running;
    const DWORD code = GetLastError();
    delete handed;
    throw Error("start the spreadsheet program's thread", windows_message(code),
                cause_of_windows_error(code));
  }
  CloseHandle(thread);
}

CallThread::~CallThread() {
  {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    queue_->ending = true;
  }
  SetEvent(queue_->ready);
}

bool CallThread::run(Call call, const std::function<void()>& expire) {
  auto task = std::make_shared<Task>(std::move(call));
  if (task->done == nullptr) throw Error("CreateEvent failed");
  queue_->push(task);
  Waited waited = wait_for(task->done, call_wait_ms());
  if (waited == Waited::done) return true;
  task->watch.expire(expire);
  // COM's wait on the thread asks the filter at the next message.
  PostThreadMessageW(thread_id_, WM_NULL, 0, 0);
  if (waited != Waited::given_up) waited = wait_for(task->done, kLetGoAfterMs);
  if (waited == Waited::done) return true;
  if (!left_behind_) ++threads_left_behind;
  left_behind_ = true;
  return false;
}

bool call_threads_ended(DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  while (threads_running > threads_left_behind) {
    if (GetTickCount64() >= end) return false;
    Sleep(10);
  }
  return true;
}

void CallThread::post(std::function<void()> call) {
  queue_->push(
      std::make_shared<Task>([call = std::move(call)](CallWatch&) { call(); }));
}

void CallThread::post_call(Call call) {
  // (Tried again every 100 ms.)
  queue_->push(std::make_shared<Task>(
      std::move(call), static_cast<int>(kPostedRetriesMs / 100)));
}

}  // namespace lorvane
