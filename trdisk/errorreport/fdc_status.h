// The driver's FdcStatus values, which the floppy error prompt names.
#pragma once

#include "trdisk/fdcdriver/fdc_status.h"
