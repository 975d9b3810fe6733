// The Win32 calls the plug-ins make, for native (Linux) builds: kernel32 files, kernel32
// local memory and LZ32, with the SDK's names, signatures and constants. Plug-in code never
// includes this directly; it includes common/Win32Api.h, which picks <windows.h> on Win32.
#pragma once

#include <cstddef>
#include <cstdint>

#define VELMORIN_STANDIN_API __attribute__((visibility("default")))
#define WINAPI  // one calling convention on x86-64

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef int INT;
typedef char CHAR;
typedef uintptr_t UINT_PTR;
typedef uintptr_t DWORD_PTR;
typedef intptr_t LONG_PTR;
typedef intptr_t INT_PTR;
typedef size_t SIZE_T;
typedef void* HANDLE;
typedef void* HLOCAL;
typedef void* HMODULE;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef struct SecurityAttributes* LPSECURITY_ATTRIBUTES;
typedef struct Overlapped* LPOVERLAPPED;

#define TRUE 1
#define FALSE 0

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

#define HEAP_ZERO_MEMORY 0x00000008u
#define LMEM_FIXED 0x0000u
#define LMEM_MOVEABLE 0x0002u
#define LMEM_ZEROINIT 0x0040u
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)

#define OF_READ 0x0000
#define LZERROR_BADINHANDLE (-1)
#define LZERROR_BADOUTHANDLE (-2)
#define LZERROR_READ (-3)
#define LZERROR_WRITE (-4)
#define LZERROR_GLOBALLOC (-5)
#define LZERROR_GLOBLOCK (-6)
#define LZERROR_BADVALUE (-7)
#define LZERROR_UNKNOWNALG (-8)

#define OFS_MAXPATHNAME 128
typedef struct OFSTRUCT {
    BYTE cBytes;
    BYTE fFixedDisk;
    WORD nErrCode;
    WORD Reserved1;
    WORD Reserved2;
    CHAR szPathName[OFS_MAXPATHNAME];
} OFSTRUCT, *LPOFSTRUCT;

extern "C" {

// Files. Handles are small numbers (multiples of 4, below 0x10000), as kernel32's are.
VELMORIN_STANDIN_API HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD access, DWORD shareMode,
    LPSECURITY_ATTRIBUTES security, DWORD creation, DWORD attributes, HANDLE templateFile);
VELMORIN_STANDIN_API DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
VELMORIN_STANDIN_API BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
VELMORIN_STANDIN_API BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);
VELMORIN_STANDIN_API DWORD WINAPI GetFileSize(HANDLE file, LPDWORD sizeHigh);
VELMORIN_STANDIN_API BOOL WINAPI SetEndOfFile(HANDLE file);
VELMORIN_STANDIN_API BOOL WINAPI CloseHandle(HANDLE object);
VELMORIN_STANDIN_API BOOL WINAPI DeleteFileA(LPCSTR fileName);

// Threads: gives up the rest of the time slice (0) or sleeps.
VELMORIN_STANDIN_API void WINAPI Sleep(DWORD milliseconds);

// The process heap: the plug-ins' working buffers, counted and refusable (StandInControl.h).
VELMORIN_STANDIN_API HANDLE WINAPI GetProcessHeap();
VELMORIN_STANDIN_API LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
VELMORIN_STANDIN_API BOOL WINAPI HeapFree(HANDLE heap, DWORD flags, LPVOID block);

// Local memory: movable blocks behind a handle that is not their address, with a lock count.
VELMORIN_STANDIN_API HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes);
VELMORIN_STANDIN_API LPVOID WINAPI LocalLock(HLOCAL mem);
VELMORIN_STANDIN_API BOOL WINAPI LocalUnlock(HLOCAL mem);
VELMORIN_STANDIN_API HLOCAL WINAPI LocalFree(HLOCAL mem);
VELMORIN_STANDIN_API SIZE_T WINAPI LocalSize(HLOCAL mem);

// LZ32: SZDD containers (mode 'A') read as their expanded content; other files read through
// unchanged. Open containers take one of 16 table entries; with all taken, the open hands back
// the plain file, as LZ32 does.
VELMORIN_STANDIN_API INT WINAPI LZOpenFileA(LPSTR fileName, LPOFSTRUCT reOpen, WORD style);
VELMORIN_STANDIN_API LONG WINAPI LZSeek(INT file, LONG offset, INT origin);
VELMORIN_STANDIN_API INT WINAPI LZRead(INT file, LPSTR buffer, INT count);
VELMORIN_STANDIN_API void WINAPI LZClose(INT file);

}  // extern "C"
