#include "trdisk/errorreport/colour_set.h"

#include "platform/console/console.h"

namespace tol::trdisk {

ColourSet ChooseColours(console::Console& console) {
  switch (console.GetVideoMode()) {
    case console::videoModeColour:
      return colourDisplaySet;
    case console::videoModeGrey:
    case console::videoModeMono:
      return monochromeDisplaySet;
    default:
      console.SetVideoMode(console::videoModeColour);
      return colourDisplaySet;
  }
}

}  // namespace tol::trdisk
