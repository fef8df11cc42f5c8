#include "common/page_list.h"

#include <utility>
#include <vector>

namespace {

std::vector<std::pair<HWND, Page*>> page_list;  // UI thread only

}  // namespace

void add_page(HWND window, Page* page) { page_list.emplace_back(window, page); }

void remove_page(HWND window) {
    for (auto pair = page_list.begin(); pair != page_list.end(); ++pair) {
        if (pair->first == window) {
            page_list.erase(pair);
            return;
        }
    }
}

void abandon_pages() {
    // Forget the pages without closing or releasing them: the process ends right after.
    page_list.clear();
}

std::vector<Page*> listed_pages() {
    std::vector<Page*> pages;
    for (const auto& entry : page_list) pages.push_back(entry.second);
    return pages;
}

Page* find_page(HWND window) {
    for (const auto& [w, page] : page_list) {
        if (w == window) return page;
    }
    return nullptr;
}
