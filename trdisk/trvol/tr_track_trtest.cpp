// The test tool's build: every failed track attempt is errAborted, whatever
// the driver's status.
#include "trdisk/trvol/tr_vol.h"

namespace tol::trdisk {

VolErrorCode TrVol::TrackAttemptError(std::uint8_t /*status*/) const { return errAborted; }

}  // namespace tol::trdisk
