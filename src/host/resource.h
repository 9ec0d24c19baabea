// Ids of the dialog templates, controls, timers and resources.
#pragma once

// Template, string and control ids are looked up separately, so a number may recur between these
// kinds but not within one.
#define IDD_ABOUTBOX        100
#define IDS_ABOUTBOX        101
#define IDD_HIDBENCH_DIALOG 102
#define IDR_MAINFRAME       128
// Both menu commands are multiples of 16. Windows uses the low four bits of a WM_SYSCOMMAND id
// itself, so a system menu entry needs them clear.
#define IDM_ABOUTBOX        0x0010
#define IDM_RECORDS         0x0020

// Ids from here to 1026 share one dialog and must stay distinct, because the host finds a control
// by its id alone.
#define IDC_SEND               1000
#define IDC_EDIT_DATA          1001
#define IDC_AUTO_LEN           1002
#define IDC_EDIT_RECEIVE       1003
#define IDC_RECEIVE            1004
#define IDC_LIST               1005
#define IDC_EDIT_NAME          1006
#define IDC_AUTO_RECEIVE       1007
#define IDC_AUTO_MONITOR       1008
#define IDC_SET_GENERAL        1009
#define IDC_SET_DEDICATED      1010
#define IDC_STATUS             1011
#define IDC_REPEAT_SEND        1012
#define IDC_RESTORE_PARAMS     1013
#define IDC_SET_BRAND_LABEL    1014
#define IDC_SET_NEUTRAL_LABEL  1015
#define IDC_INTERVAL           1016
#define IDC_ADD                1017
#define IDC_MODIFY             1018
#define IDC_DELETE             1019
#define IDC_EDIT_NUMBER        1020
#define IDC_SET_MODEL          1021
#define IDC_AUTO_READER_GID    1022
// 1023 is skipped, so the ids are not contiguous.
#define IDC_AUTO_CONVERTER_GID 1024
#define IDC_TARGET_READER      1025
#define IDC_TARGET_CONVERTER   1026

// The simulated bench's panel (its own dialog, so its ids may repeat the main dialog's).
#define IDD_SIM_PANEL              103
#define IDC_SIM_READER_ATTACHED    101
#define IDC_SIM_CONVERTER_ATTACHED 102
#define IDC_SIM_CARD               103
#define IDC_SIM_BUSY_POLLS         104
#define IDC_SIM_BUSY_POLLS_SPIN    105
#define IDC_SIM_SWAP_READER        106
#define IDC_SIM_INDICATOR          107
#define IDC_SIM_SIGNAL             108
#define IDC_SIM_PARAMS             109
#define IDC_SIM_READER_GID         110
#define IDC_SIM_CONVERTER_GID      111
#define IDC_SIM_DEVICES_GROUP      112
#define IDC_SIM_SEEN_GROUP         113
#define IDC_SIM_BUSY_BYTE          114

// OnTimer tells the timers apart by these ids. On Win32, setting a timer with an id already in use
// replaces the running one.
#define TIMER_MONITOR       1
#define TIMER_READER_GID    2
#define TIMER_CONVERTER_GID 3
