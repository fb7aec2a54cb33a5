// Zumdex: the sound mixer panel and the local server of its COM class.
#include "mixer/app/mixer_app.h"

int main(int argc, char** argv) { return vantor::mixer::RunMixerApp(argc, argv); }
