// platform/system: the classic desktop platform's basic value types, handles and result-code
// helpers, shared by every platform folder (namespace win) and re-exported to namespace rm.
#pragma once

#include <cstdint>
#include <cstring>

namespace win
{

using BOOL = int32_t;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using HRESULT = int32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
constexpr DWORD MAX_PATH = 260;

// Opaque handles: each kind is a distinct pointer type, as on the classic platform.
#define VISTEL_DECLARE_HANDLE(name)                                                                \
    struct name##__;                                                                               \
    using name = name##__*
VISTEL_DECLARE_HANDLE(HWND);
VISTEL_DECLARE_HANDLE(HINSTANCE);
VISTEL_DECLARE_HANDLE(HMENU);
VISTEL_DECLARE_HANDLE(HCURSOR);
VISTEL_DECLARE_HANDLE(HICON);
VISTEL_DECLARE_HANDLE(HBRUSH);
VISTEL_DECLARE_HANDLE(HDC);
VISTEL_DECLARE_HANDLE(HACCEL);
VISTEL_DECLARE_HANDLE(HKEY);
#undef VISTEL_DECLARE_HANDLE
using HMODULE = HINSTANCE;

struct GUID
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using IID = GUID;
using REFIID = const GUID&;
using REFGUID = const GUID&;

inline bool operator==(const GUID& a, const GUID& b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline bool operator!=(const GUID& a, const GUID& b)
{
    return !(a == b);
}

struct POINT
{
    LONG x;
    LONG y;
};

struct RECT
{
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

// General result codes (public values).
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

// The one test of a platform result: negative means failure.
[[nodiscard]] constexpr bool Failed(HRESULT code)
{
    return code < 0;
}
[[nodiscard]] constexpr bool Succeeded(HRESULT code)
{
    return code >= 0;
}

constexpr WORD LOWORD(uintptr_t v)
{
    return static_cast<WORD>(v & 0xFFFF);
}
constexpr WORD HIWORD(uintptr_t v)
{
    return static_cast<WORD>((v >> 16) & 0xFFFF);
}
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi)
{
    return static_cast<LPARAM>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi)
{
    return static_cast<WPARAM>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}

} // namespace win
