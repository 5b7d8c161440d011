// Resource ids of Quorvex: dialog templates, controls, icon, strings and the defaults resource.
// Read by the resource compiler, by the program's code and by the generator that turns the
// dialog templates into tables for the non-Win32 dialog back ends, so it holds plain #defines
// only.
#pragma once

#define IDD_ABOUTBOX                    100
#define IDS_ABOUTBOX                    101
#define IDD_STATUS                      102
#define IDR_MAINFRAME                   128
#define IDD_SETTINGS                    129
#define IDD_LOGIN                       135

#define IDR_DEFAULTS_TYPE               384
#define IDR_DEFAULTS                    130

// About box.
#define IDC_PRODUCT_VERSION             1000
#define IDC_COPYRIGHT                   1023
#define IDC_WEBSITE                     1025

// Status window.
#define IDC_TARGET_DEVICE               1001
#define IDC_TARGET_PORT                 1002
#define IDC_LOCAL_PORT                  1003
#define IDC_APPLICATION                 1004
#define IDC_STATUS                      1006
#define IDC_PROXY_ROUTE                 1007

// Settings dialog.
#define IDC_RDP_PATH                    1005
#define IDC_SSH_PATH                    1006
#define IDC_PROXY_PORT                  1007
#define IDC_BROWSE_VNC                  1008
#define IDC_BROWSE_SSH                  1009
#define IDC_BROWSE_RDP                  1010
#define IDC_SFTP_PATH                   1011
#define IDC_VNC_PATH                    1012
#define IDC_PROXY_ADDRESS               1013
#define IDC_PROXY_CHOICE                1014
#define IDC_ABOUT                       1015
#define IDC_BROWSE_SFTP                 1016
#define IDC_PROXY_USER                  1027
#define IDC_PROXY_PASSWORD              1028

// Login dialog.
#define IDC_PASSWORD                    1016
#define IDC_USERNAME                    1017
#define IDC_CONNECTING_TO               1018
#define IDC_LOGIN                       1019
#define IDC_LOCAL_PORT_NUMBER           1020
#define IDC_OPTIONS_HINT                1021
#define IDC_USE_LOCAL_PORT              1022
#define IDC_OPTIONS                     1023
#define IDC_LOCAL_ADDRESS               1024
#define IDC_USE_LOCAL_ADDRESS           1026
