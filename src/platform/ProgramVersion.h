#pragma once

// The version that --version of every program prints, the one the window's status bar names.
inline constexpr const char* ProgramVersion = "1.0";
