/*
 * Carries one driver event to its client by the kind in the low three bits of flags. Window
 * messages go through a process-wide poster that must be installed first.
 */
#include "platform/mm/driver_callback.h"

#include <atomic>

#include "platform/win/message.h"
#include "platform/win/sync.h"

namespace {
std::atomic<vantor::mm::WindowPoster> gWindowPoster{nullptr};
}  // namespace

namespace vantor::mm {
void SetWindowPoster(WindowPoster poster) { gWindowPoster.store(poster); }
}  // namespace vantor::mm

extern "C" BOOL DriverCallback(DWORD_PTR callback, DWORD flags, HDRVR device, DWORD msg, DWORD_PTR user,
                               DWORD_PTR p1, DWORD_PTR p2) {
  // The mask drops other bits such as DCB_NOSWITCH: flags 0x000B gives 3, DCB_FUNCTION.
  switch (flags & DCB_TYPEMASK) {
    case DCB_FUNCTION:
      if (!callback) return FALSE;
      reinterpret_cast<LPDRVCALLBACK>(callback)(device, msg, user, p1, p2);
      return TRUE;
    case DCB_EVENT:
      return callback ? SetEvent(reinterpret_cast<HANDLE>(callback)) : FALSE;
    case DCB_TASK:
      return callback ? PostThreadMessageA(static_cast<DWORD>(callback), msg, reinterpret_cast<WPARAM>(device),
                                           static_cast<LPARAM>(p1))
                      : FALSE;
    case DCB_WINDOW: {
      // Loaded once, so the pointer tested is the pointer called even if SetWindowPoster runs
      // meanwhile.
      auto post = gWindowPoster.load();
      return callback && post ? post(reinterpret_cast<HWND>(callback), msg, reinterpret_cast<WPARAM>(device),
                                     static_cast<LPARAM>(p1))
                              : FALSE;
    }
    default:
      return FALSE;
  }
}
