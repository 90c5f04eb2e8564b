/* K32PSP.fio: the Windows calls a host makes around the module.
 *
 * On Windows this is <windows.h>. On Linux the same names and types are
 * declared here from their documented signatures, for 32-bit processes;
 * the Linux stand-in library (winstub) implements them. A host needs the
 * file calls (the module reads the handle it is given), the global memory
 * calls (records come as global blocks), the palette calls (a record's
 * palettes are the host's to delete) and the module calls (a host loads
 * the module by path). Plain C (C89 and later) and C++.
 */
#ifndef K32PSP_WIN32_H
#define K32PSP_WIN32_H

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else

#ifdef __cplusplus
extern "C" {
#endif

#define WINAPI
#define CALLBACK
#define APIENTRY

/* Fixed widths of a 32-bit process. */
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef unsigned int DWORD;
typedef unsigned int UINT;
typedef int LONG;
typedef unsigned int ULONG;
typedef char CHAR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef unsigned int UINT_PTR;
typedef unsigned int SIZE_T;
typedef int LONG_PTR;

typedef int HFILE;
typedef void* HANDLE;
typedef HANDLE HGLOBAL;
typedef HANDLE HINSTANCE;
typedef HINSTANCE HMODULE;
typedef HANDLE HGDIOBJ;
typedef HANDLE HPALETTE;
/* What GetProcAddress returns, cast by the caller to the entry point's type. */
#ifdef __cplusplus
typedef int(WINAPI* FARPROC)(void);
#else
typedef int(WINAPI* FARPROC)();
#endif

#define TRUE 1
#define FALSE 0

#define HFILE_ERROR ((HFILE)-1)
#define OF_READ 0x0000
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)

typedef struct tagPALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
} PALETTEENTRY;

/* Kernel: files. */
HFILE WINAPI _lopen(LPCSTR path, int mode);
UINT WINAPI _lread(HFILE file, LPVOID buffer, UINT count);
LONG WINAPI _llseek(HFILE file, LONG offset, int origin);
HFILE WINAPI _lclose(HFILE file);

/* Kernel: global memory. */
HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID WINAPI GlobalLock(HGLOBAL mem);
BOOL WINAPI GlobalUnlock(HGLOBAL mem);
HGLOBAL WINAPI GlobalFree(HGLOBAL mem);
SIZE_T WINAPI GlobalSize(HGLOBAL mem);

/* Kernel: modules. */
HMODULE WINAPI LoadLibraryA(LPCSTR path);
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
BOOL WINAPI FreeLibrary(HMODULE module);

/* Graphics: palettes. */
UINT WINAPI GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
BOOL WINAPI DeleteObject(HGDIOBJ object);

#ifdef __cplusplus
}
#endif
#endif /* _WIN32 */

#endif /* K32PSP_WIN32_H */
