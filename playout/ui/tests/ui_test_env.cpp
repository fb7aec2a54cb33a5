// One Qt application (the program's own class) for the whole test program,
// offscreen, the forms' clock held for the tests to step; the program ends
// right after its tests.
#include "framework/gui/application.h"
#include "framework/gui/form_timer.h"
#include "vantor/testing/qt_app.h"
#include "vantor/testing/qt_process.h"

VANTOR_QT_TEST_PROCESS();

namespace {
const bool gHeld = (HoldFormClock(true), true);
::testing::Environment* const gQt =
    ::testing::AddGlobalTestEnvironment(new vantor::testing::QtAppEnvironment<aApplication>());
}
