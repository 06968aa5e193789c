#pragma once
#include "platform/vfw/VideoForWindows.h"

// The codec choice asked in a window: a modal dialog over the request's owner (a QWidget, or none)
// that lists the codecs offered for the frame format, preselects the stored one and lets the user
// set what the selected codec takes of quality, key-frame interval, data rate and speed preset. Installed with
// SetCompressorChooser while a window runs a generation. True for OK, with the request's choice
// filled in; false for Cancel.
bool ChooseCompressorInWindow(TCompressorChoice& request);
