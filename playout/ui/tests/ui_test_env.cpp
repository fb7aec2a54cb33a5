// One Qt application (the program's own class) for the whole test program,
// offscreen, the forms' clock held for the tests to step; the program ends
// right after its tests.
#include "framework/gui/application.h"
#include "framework/gui/form_timer.h"
#include "vantor/testing/qt_app.h"
#include "vantor/testing/qt_process.h"
#include "vantor/testing/raw_texts.h"

VANTOR_QT_TEST_PROCESS();
VANTOR_NO_RAW_TEXTS_ON_SCREEN();

namespace {
const bool gHeld = (HoldFormClock(true), true);
::testing::Environment* const gQt =
    ::testing::AddGlobalTestEnvironment(new vantor::testing::QtAppEnvironment<aApplication>());
}
