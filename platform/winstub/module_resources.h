// On Linux a module's instance handle is the address of its resource
// directory, as on Windows it is the image base that holds the resource
// section. LoadStringA of the stand-in reads the string table from it.
#pragma once

#include <stdint.h>

#define WINSTUB_RESOURCES_MAGIC 0x53455257u /* "WRES" */

typedef struct WinStubString {
  uint32_t id;
  const char* text; /* code page 1252 */
} WinStubString;

typedef struct WinStubModuleResources {
  uint32_t magic;
  uint32_t count;
  const WinStubString* strings;
} WinStubModuleResources;
