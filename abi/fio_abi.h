// Calling convention and export markers shared by the module, the host's
// libraries and the reference host. Every export and every host callback
// uses the C calling convention (cdecl); every argument is 32 bits wide.
#pragma once

#ifdef _WIN32
#define FIOCALL __cdecl
#define FIO_EXPORT
#else
#define FIOCALL
#define FIO_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define FIO_EXTERN_C extern "C"
#else
#define FIO_EXTERN_C
#endif

#ifdef __cplusplus
static_assert(sizeof(void*) == 4, "the module and its host exchange 32-bit pointers and handles");
#endif
