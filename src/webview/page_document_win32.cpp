/*
 * Finds the embedded page in the running executable and widens it to UTF-16 on the first call;
 * later calls return the same string.
 */
#include "webview/page_document.h"

#include <windows.h>

#include <string_view>

#include "common/wide.h"

const std::wstring& page_document() {
    static const std::wstring document = [] {
        const HMODULE module = GetModuleHandleW(nullptr);
        const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(ORVESSA_PAGE_DOCUMENT_ID), MAKEINTRESOURCEW(10));
        // An empty result is kept as well, so a failed lookup is not repeated.
        if (!found) return std::wstring();
        const HGLOBAL loaded = LoadResource(module, found);
        const void* bytes = loaded ? LockResource(loaded) : nullptr;
        if (!bytes) return std::wstring();
        // The length comes from the resource itself, since its bytes need not end in a NUL.
        return widen(std::string_view(static_cast<const char*>(bytes), SizeofResource(module, found)));
    }();
    return document;
}
