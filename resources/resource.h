// Resource identifiers of the setup program, shared by setup.rc, the pages
// and the tests.
#ifndef SETUP_RESOURCE_H
#define SETUP_RESOURCE_H

// Icons and bitmaps
#define IDI_SETUP 101           // 32 x 32, 256 colours: the window class icon
#define IDI_TOUCH 117           // 32 x 32, 16 colours: the page icon
#define IDB_WELCOME 118         // 153 x 41, 16 colours: "Welcome" banner
#define IDB_LOGO 120            // 187 x 48, 16 colours: the wordmark

// Pages
#define IDD_SUMMARY 114
#define IDD_WELCOME 121
#define IDD_PORT 122
#define IDD_RIGHT_BUTTON 124
#define IDD_INSTALL 125

// The button row that every wizard page shares
#define IDC_BACK 1060
#define IDC_NEXT 1061
#define IDC_CANCEL 1062

// Port page: the radio buttons of COM 1 to COM 4, in port order
#define IDC_COM1 1003
#define IDC_COM2 1004
#define IDC_COM3 1005
#define IDC_COM4 1006

// Right-button page
#define IDC_RIGHT_BUTTON 1024

// Summary page
#define IDC_PORT_SETTING 1067
#define IDC_RIGHT_BUTTON_SETTING 1068

// Install page
#define IDC_REBOOT 1044
#define IDC_INSTALL_STATUS 1072
#define IDC_INSTALL_ADVICE 1073

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

#endif  // SETUP_RESOURCE_H
