#pragma once
#include "project/ProjectFile.h"

// The placement the user chose last in the detail panel, which Add pictures gives the pictures it
// adds. It is the setting "AddPlacement" (REG_DWORD: 0 top-left, 1 stretch, 2 fit) under the
// program's key; without it, or with another value, pictures are stretched, as they always were.
Placement LastPlacementChoice();
void RememberPlacementChoice(Placement placement);
