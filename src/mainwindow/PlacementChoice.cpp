/*
 * Keeps the last placement as an integer in the window settings, which each call opens and closes
 * itself; when they cannot be opened, reading gives Stretch and writing does nothing.
 */
#include "mainwindow/PlacementChoice.h"

#include "registry/uRegisterKonst.h"

namespace {

constexpr const char* SettingName = "AddPlacement";

}  // namespace

Placement LastPlacementChoice()
{
    HKEY key = nullptr;
    if (!OpenWindowSettings(false, &key))
        return Placement::Stretch;
    const std::int32_t stored = RegReadInteger(key, SettingName, std::int32_t(Placement::Stretch));
    RegCloseKey(key);
    // Matched by case, not cast, so no stray number becomes a Placement.
    switch (stored) {
    case std::int32_t(Placement::TopLeft): return Placement::TopLeft;
    case std::int32_t(Placement::Fit): return Placement::Fit;
    default: return Placement::Stretch;
    }
}

void RememberPlacementChoice(Placement placement)
{
    HKEY key = nullptr;
    if (!OpenWindowSettings(true, &key))
        return;
    RegWriteInteger(key, SettingName, std::int32_t(placement));
    RegCloseKey(key);
}
