// Resource ids of the module.
#pragma once

#define IDS_SHORT_NAME 101
#define IDS_DESCRIPTION 103
#define IDS_AUTHOR 256
#define IDS_TITLE 257
#define IDS_GENERAL 258
#define IDS_PROPERTIES 259

#define IDD_PROPERTIES 111
#define IDC_TITLE 121
#define IDC_AUTHOR 122
