// The TR-DOS format as the volume module speaks it: its facts, geometries,
// sector places and system-track records, by their own names.
#pragma once

#include "platform/trdos/trdos_format.h"
#include "platform/trdos/trdos_records.h"

namespace tol::trdisk {

using namespace ::tol::trdos;
}  // namespace tol::trdisk
