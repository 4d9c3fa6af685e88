// Start-up with the program frame of the DOS layer: the driver's termination
// procedure joins the frame's chain. Kept apart so that a program without
// the frame does not need the DOS layer.
#include "platform/dos/program_frame.h"
#include "trdisk/fdcdriver/fdc_driver.h"

namespace tol::trdisk {

FdcDriver::FdcDriver(machine::Machine& machine, dos::ProgramFrame& frame)
    : FdcDriver(machine, [&frame](FdcEndProc procedure) { frame.AddTerminationProcedure(std::move(procedure)); }) {}

}  // namespace tol::trdisk
