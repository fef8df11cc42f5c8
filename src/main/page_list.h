// The UI thread's pairs of (screen window, page) in a full-screen run.
#pragma once
#include <windows.h>

struct Page;

// The page paired with `window`, or nullptr. UI thread only.
Page* find_page(HWND window);
