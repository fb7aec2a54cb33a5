// The bitmap header that describes every frame format passed to the codec.
#pragma once

#include "platform/vfw/bitmap.h"
