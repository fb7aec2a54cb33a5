// One Qt application (the program's own class) for the whole test program,
// offscreen; the program ends right after its tests.
#include "framework/gui/application.h"
#include "vantor/testing/qt_app.h"
#include "vantor/testing/qt_process.h"

VANTOR_QT_TEST_PROCESS();

namespace {
::testing::Environment* const gQt =
    ::testing::AddGlobalTestEnvironment(new vantor::testing::QtAppEnvironment<aApplication>());
}
