// preferences: the preferences file, vistel.ini beside the executable (or in the user's XDG
// config folder when the executable's folder is not writable). Sections "Directory" (Open,
// OpenIndex) and "Preference" (ColorX).
#pragma once

#include <cstddef>
#include <cstdint>

// Fills viewerState's openFolder, openFilterIndex and backgroundColor from the file; every
// missing or bad value falls back to its default. Called while the main window is created.
void LoadPreferences();

// Writes the three values back (unless writing was switched off), then posts the quit message
// with 0 and sets viewerState.stopRequested. Called when the main window is destroyed. A
// failed write is not reported.
void SavePreferences();

// Headless runs (--render, --info) read the preferences but must never change them: with false,
// SavePreferences only ends the loop. True at start.
void SetPreferencesWritable(bool writable);
bool PreferencesWritable();

// Uses `path` instead of the usual location (tests that run side by side each keep their own
// file); null or "" goes back to the usual location. The path is copied (at most 259 characters;
// a longer one is refused and the usual location stays). 1 when taken.
int SetPreferencesFile(const char* path);

// The file the two operations use, into out (size bytes). 1 on success, 0 when the executable's
// path is unknown or the result does not fit.
int PreferencesFilePath(char* out, std::size_t size);

// The rule behind PreferencesFilePath, with its inputs given: the executable's path with its
// extension replaced by ".ini" when the executable's folder is writable; otherwise that file
// name in the "vistel" subfolder of xdgConfigHome (when set and not empty) or of home/.config.
// 1 on success, 0 when no location is known or the result does not fit into size bytes.
int BuildPreferencesPath(const char* executablePath, bool folderWritable, const char* xdgConfigHome,
                         const char* home, char* out, std::size_t size);

// Reads a "ColorX" text ("140/133/127"): parts split at runs of '/', each an optional sign and
// digits (no digits reads 0). 1 with red, green and blue set when three parts are in 0..255;
// 0 otherwise (fewer parts, a value out of range).
int ParseColorText(const char* text, int32_t& red, int32_t& green, int32_t& blue);
