#pragma once
#include "project/ProjectSession.h"

#include <string>

// A project may hold values in the bytes of its frame records that this version uses for the
// placement and the hold but did not write there (a project whose reserved bytes another program
// filled). They are read as 0 there (see SanitizeFrameRecord); the front ends say so once, when
// the project opens.

// What to tell the user about the open project's records, or empty when every record holds
// values this version writes.
std::string UnknownFrameValuesNotice(const TProjectSession& session);
