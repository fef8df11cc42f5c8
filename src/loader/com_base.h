// The COM basics that the WebView2 declarations build on. On Windows these are the system's own
// types; elsewhere a few stand-ins with the same shape let the declarations compile, so that
// their vtable layout can be checked by native tests.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <unknwn.h>
#else
#include <cstdint>

#define STDMETHODCALLTYPE
using HRESULT = int32_t;
using ULONG = uint32_t;
using UINT32 = uint32_t;
using INT64 = int64_t;
using BOOL = int;
using BYTE = unsigned char;
using WCHAR = char16_t;
using LPCWSTR = const WCHAR*;
using LPWSTR = WCHAR*;
using HWND = struct HWND__*;
struct IStream;
struct VARIANT;
struct RECT {
    int32_t left, top, right, bottom;
};
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    unsigned char Data4[8];
};
using IID = GUID;
using REFIID = const IID&;

#define S_OK HRESULT(0)
#define S_FALSE HRESULT(1)
#define E_NOTIMPL HRESULT(0x80004001u)
#define E_NOINTERFACE HRESULT(0x80004002u)
#define E_POINTER HRESULT(0x80004003u)
#define E_FAIL HRESULT(0x80004005u)
#define E_INVALIDARG HRESULT(0x80070057u)

struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
#endif

// IUnknown's identifier, spelled out so that the code needs no import library for it.
inline constexpr GUID orv_iid_iunknown = {0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

constexpr bool same_guid(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) return false;
    }
    return true;
}
