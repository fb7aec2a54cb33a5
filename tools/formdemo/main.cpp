// formdemo: shows the demo form; --shot FILE [--scale N] saves it as a picture
// and reports layout problems; --smoke starts, asks one box and ends (works
// without a display); --only-one NAME keeps one instance, a second start
// brings the first forward and both end; --language prints the language the
// application chose and its help file.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>

#include "demo_form.h"
#include "framework/app_services.h"
#include "framework/gui/application.h"
#include "framework/only_one.h"

namespace {

void Usage(std::FILE* to) {
  std::fprintf(to,
               "usage: formdemo [--shot FILE [--scale N]] [--smoke] [--only-one NAME] [--language]\n"
               "  (none)          shows the demo form (needs a display)\n"
               "  --shot FILE     saves the form as a picture and prints its layout problems\n"
               "  --scale N       the scale in per cent for --shot (default 100)\n"
               "  --smoke         starts, asks one box and ends (works without a display)\n"
               "  --only-one NAME keeps one instance; a second start brings the first forward\n"
               "  --language      prints the language chosen and its help file\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string shot, onlyOne;
  int scale = 100;
  bool smoke = false, language = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--shot") && i + 1 < argc) shot = argv[++i];
    else if (!std::strcmp(argv[i], "--scale") && i + 1 < argc) scale = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--only-one") && i + 1 < argc) onlyOne = argv[++i];
    else if (!std::strcmp(argv[i], "--smoke")) smoke = true;
    else if (!std::strcmp(argv[i], "--language")) language = true;
    else if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      Usage(stdout);
      return 0;
    } else {
      std::fprintf(stderr, "formdemo: unknown option or missing value: %s\n", argv[i]);
      Usage(stderr);
      return 2;
    }
  }
  // Only showing the form needs a person's screen; the other modes end by themselves.
  if (shot.empty() && !smoke && !language && aApplication::NoDisplayToShow()) {
    std::fprintf(stderr, "formdemo: there is no display to show the form on (set DISPLAY, or VANTOR_GUI=headless to "
                         "run it unseen)\n");
    return 1;
  }
  aApplication::PrepareHeadless();
  aApplication app(argc, argv);
  if (!onlyOne.empty()) {
    TOnlyOne guard(aStrd(onlyOne), true);  // a second start ends here
  }
  TDemoForm form;
  aClApp* application = aClApp::Instance();
  if (language) {
    std::printf("language %s\nhelp %s\n", application->Language.Text().Str().c_str(),
                application->HelpFile().Str().c_str());
    return 0;
  }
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
