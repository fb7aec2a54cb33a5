// The tests' Qt application: the framework's own, so that key routing runs as in the program.
#include "framework/gui/application.h"
#include "vantor/testing/qt_app.h"
#include "vantor/testing/raw_texts.h"

VANTOR_NO_RAW_TEXTS_ON_SCREEN();

namespace {
::testing::Environment* const gQt =
    ::testing::AddGlobalTestEnvironment(new vantor::testing::QtAppEnvironment<aApplication>());
}  // namespace
