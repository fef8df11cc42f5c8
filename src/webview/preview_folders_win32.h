// The preview's own user data folder and the cleanup of those of ended previews (Windows side).
#pragma once
#include <windows.h>

#include <string>

// "<process ID>-<creation time>" of this process: its preview's folder below the previews' folder.
std::u16string own_preview_folder_name();

// On a thread of its own, removes the folders beside `own_folder` whose preview no longer runs,
// best effort, with a debug line for each. The thread ends when it is done.
void start_preview_folder_cleanup(const std::wstring& own_folder);
