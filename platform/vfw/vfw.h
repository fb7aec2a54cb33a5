// Video for Windows as a whole: bitmap records, the installable compressor
// interface with its codec host, and the capture driver interface with its host.
#pragma once

#include "platform/vfw/bitmap.h"
#include "platform/vfw/capture.h"
#include "platform/vfw/codec_host.h"
#include "platform/vfw/drawdib.h"
#include "platform/vfw/icm.h"
