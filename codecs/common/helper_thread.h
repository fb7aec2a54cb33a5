// The second thread of the codecs' frame engines. Handed a frame, it runs the
// engine's job once at the priority of the thread that handed it over, then
// says it is done.
//
// A frame of 1-3 ms leaves no room for the tens of microseconds that putting a
// thread to sleep and waking it again cost (more on a virtual machine, where a
// halted processor must be rescheduled by the host). So both sides first wait
// briefly by polling before they sleep:
//  - the caller, in Finish, while the helper ends its last piece of work;
//  - the helper, between frames, but only while frames have been coming back
//    to back (a file being coded); one that plays at 25 frames a second lets
//    the helper sleep at once.
// A woken thread is put by the system beside the thread that woke it when no
// processor is idle (a busy machine), and there the two would only take turns:
// a helper that finds itself on its caller's processor as it takes a frame
// moves to another processor the process may use before it begins.
//
// The helper claims a frame's share as it begins it. A share it has not
// claimed by the time the caller's own is done is the caller's: Finish takes
// it back and runs the job on the calling thread, so that a caller never
// sleeps on a helper that the system has not run yet (on a busy machine it
// may wake behind another program's time slice, which costs more than the
// share). The job does the same work on either thread, so a frame's bytes do
// not depend on which thread made the share. Jobs that take their work from a
// hand-out that the caller's own share also empties end with
// FinishOrWithdraw: there a share not begun is empty and is not run at all.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace vantor::codecs {

// The processors this process may run on (its affinity), at least 1: what the
// codecs count their coding threads by, not the machine's processors.
int AllowedProcessors();

// Whether an engine should start a second thread: whether the process may run
// on two processors or more decides, unless the caller forces 1 or 2 threads.
bool WantSecondThread(int threads);

// For tests: which thread makes the shares of every helper of the process.
// kHelperHeld: no helper begins a share, so each is made by its caller;
// kHelperFirst: Hand returns only once the helper has begun the share, so the
// helper makes it.
enum class HelperTestMode { kNormal, kHelperHeld, kHelperFirst };
void SetHelperTestMode(HelperTestMode mode);

// Moves the calling thread off `processor` onto another it may use, its own
// set of processors left as it was; answers the processor it ran on once
// moved (`processor` itself when there is no other).
unsigned LeaveProcessor(unsigned processor);

class HelperThread {
 public:
  HelperThread() = default;
  ~HelperThread() { Stop(); }
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;

  // False, with no thread, when the thread cannot be had. The job answers
  // whether it succeeded; when it throws, `faultText` goes to the debugger,
  // the frame is left as the fault left it and the job counts as failed.
  bool Start(std::function<bool()> job, const char* faultText = "HelperThread: exception in second thread\n");
  // Lets the thread run the job once.
  void Hand();
  // Answers the job's result once it has run: on the calling thread when the
  // helper has not begun it, else by waiting for the helper (polling briefly
  // before sleeping).
  bool Finish();
  // Finish, except that a job the helper has not yet begun is taken back and
  // counts as succeeded. Only for jobs whose work the caller has already done.
  bool FinishOrWithdraw();
  // Ends and joins the thread; a later Start begins anew.
  void Stop();
  bool Running() const { return thread_.joinable(); }

 private:
  struct Control;
  // The thread's entry: its loop, then exit code 12. The thread holds the
  // control block itself: once it has said done, the owner may be gone at any
  // moment (a client that exits without closing frees the codec's heap at
  // detach), so nothing of the owner is touched until the next frame is
  // handed over.
  static std::uint32_t ThreadProc(std::shared_ptr<Control> control);
  // Runs the job each time a frame is handed over, until told to stop.
  static void ThreadLoop(Control& control);
  // Runs the job and answers its result; a throw fails it, said to the debugger.
  static bool RunJob(Control& control);

  std::shared_ptr<Control> control_;
  std::thread thread_;
};

}  // namespace vantor::codecs
