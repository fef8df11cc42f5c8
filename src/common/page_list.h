// The UI thread's pairs of (screen window, page) in a full-screen run.
#pragma once
#include <windows.h>

#include <vector>

struct Page;

// Pairs `page` with `window`, after the windows created before it. UI thread only.
void add_page(HWND window, Page* page);

// Takes out the pair of `window` (its monitor went), leaving the page itself alone. UI thread only.
void remove_page(HWND window);

// Empties the list without closing or releasing any page. UI thread only.
void abandon_pages();

// Every listed page, in the order added. UI thread only.
std::vector<Page*> listed_pages();

// The page paired with `window`, or nullptr. UI thread only.
Page* find_page(HWND window);
