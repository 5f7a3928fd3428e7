// Resource ids of the erase dialog and the application icon (shared with the .rc files).
#pragma once

#define IDR_MAINFRAME       128
#define IDD_ERASE_DIALOG    102

#define IDC_EDIT_FILE       1000
#define IDC_STATIC_FILE     1002
#define IDC_STATIC_FOLDER   1003
#define IDC_RADIO_FILE      1004
#define IDC_RADIO_FOLDER    1005
#define IDC_STATIC_SCHEME   1007
#define IDC_COMBO_SCHEME    1008
#define IDC_PROGRESS        1010
#define IDC_BUTTON_ERASE    1012
#define IDC_EDIT_FOLDER     1015
#define IDC_STATIC_COUNT    1016

#ifndef IDC_STATIC
#define IDC_STATIC          (-1)
#endif
