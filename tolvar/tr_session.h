// One command's use of the TR-DOS disk: Open at the start, and Close without
// write-back on every way out unless the command wrote the catalogue back.
#pragma once

#include <cstdint>

#include "trdisk/trvol/tr_vol.h"

namespace tol::tolvar {

class TrSession {
 public:
  TrSession(trdisk::TrVol& vol, std::uint8_t drive) : vol_(vol) { vol_.Open(drive); }
  ~TrSession() {
    if (!closed_) vol_.Close(false);
  }
  TrSession(const TrSession&) = delete;
  TrSession& operator=(const TrSession&) = delete;

  bool Opened() const { return vol_.Loaded(); }
  // Close with write-back: true when the catalogue (if changed) reached the disk.
  bool WriteBack() {
    closed_ = true;
    vol_.Close(true);
    return vol_.VolError == trdisk::errOk;
  }

 private:
  trdisk::TrVol& vol_;
  bool closed_ = false;
};

}  // namespace tol::tolvar
