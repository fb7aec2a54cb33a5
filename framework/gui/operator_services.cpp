/*
 * Keeps the installed operator interface and connects the framework's log and pulse hooks to it,
 * passing the interface itself as their user pointer.
 */
#include "framework/gui/operator_services.h"

namespace {
aOperatorInterface* gUi = nullptr;

bool Enabled(void* user, std::int32_t category) {
  return static_cast<aOperatorInterface*>(user)->LogCategoryEnabled(category);
}

// Only the tail is cut: "A", "", "B" and seven empty parts arrive as three, with the gap kept.
void Write(void* user, std::int32_t category, const aStrd* parts, std::int32_t count) {
  // The seam passes ten parts; trailing empty ones are not the caller's.
  while (count > 0 && parts[count - 1].Empty()) --count;
  static_cast<aOperatorInterface*>(user)->WriteLog(category, parts, count);
}

void Pulse(void* user, std::int32_t line) { static_cast<aOperatorInterface*>(user)->PulseGpiOutput(line); }
}  // namespace

void SetOperatorInterface(aOperatorInterface* ui) {
  gUi = ui;
  SetLogSink(ui ? aLogSink{Enabled, Write, ui} : aLogSink{});
  SetGpiPulseHandler(ui ? Pulse : nullptr, ui);
}

aOperatorInterface* OperatorInterface() { return gUi; }

TImageList* ImageList1() { return gUi ? gUi->ImageList1() : nullptr; }
