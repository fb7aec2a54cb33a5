// formdemo: shows the demo form; --shot FILE [--scale N] saves it as a picture
// and reports layout problems; --smoke starts, asks one box and ends (works
// without a display); --only-one NAME keeps one instance, a second start
// brings the first forward and both end.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>

#include "demo_form.h"
#include "framework/app_services.h"
#include "framework/gui/application.h"
#include "framework/only_one.h"

int main(int argc, char** argv) {
  std::string shot, onlyOne;
  int scale = 100;
  bool smoke = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--shot") && i + 1 < argc) shot = argv[++i];
    else if (!std::strcmp(argv[i], "--scale") && i + 1 < argc) scale = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--only-one") && i + 1 < argc) onlyOne = argv[++i];
    else if (!std::strcmp(argv[i], "--smoke")) smoke = true;
  }
  aApplication::PrepareHeadless();
  aApplication app(argc, argv);
  if (!onlyOne.empty()) {
    TOnlyOne guard(aStrd(onlyOne), true);  // a second start ends here
  }
  TDemoForm form;
  aClApp* application = aClApp::Instance();
  if (!onlyOne.empty()) {
    if (!application->ListenForActivation(aStrd(onlyOne))) return 2;
    application->OnActivated = [](void*) {
      std::printf("activated\n");
      std::fflush(stdout);
      aClApp::Instance()->CallExit.Call();
    };
    std::printf("ready\n");
    std::fflush(stdout);
  }
  if (!shot.empty()) {
    application->Scale.SetInt(scale);
    application->StartSettings();
    form.show();
    application->Scale.Call(scale);
    QApplication::processEvents();
    bool saved = form.grab().save(QString::fromStdString(shot));
    int problems = 0;
    for (const std::string& p : LayoutProblems(&form)) {
      std::printf("%s\n", p.c_str());
      ++problems;
    }
    return saved ? (problems ? 1 : 0) : 2;
  }
  if (smoke) {
    form.show();
    int answer = AppMessageBox("Smoke test", "Demo", "?", "Yes|No|Cancel");
    std::printf("answer %d%s\n", answer, aApplication::Headless() ? " headless" : "");
    return 0;
  }
  form.show();
  return QApplication::exec();
}
