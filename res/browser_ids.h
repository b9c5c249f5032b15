// Numbers of the HTML browse dialog's template, controls, skin pieces and cursor; shared by
// res/browser.rc and browser/.
#pragma once

#define IDD_HTML_BROWSE 188
// The web view and, when it cannot be made, the notice in its place.
#define IDC_BROWSE_VIEW 4900
#define IDC_BROWSE_NOTICE 4901

// Skin pieces: caption band ends and middle, bottom band ends and middle, the side edges,
// the strips above and below the view, and the buttons (normal, hover, pressed side by side).
#define IDB_BROWSE_CAPTION_LEFT 1100
#define IDB_BROWSE_CAPTION_RIGHT 1101
#define IDB_BROWSE_CAPTION_MID 1102
#define IDB_BROWSE_LEFT 1103
#define IDB_BROWSE_BAND_RIGHT 1104
#define IDB_BROWSE_BAND_MID 1105
#define IDB_BROWSE_RIGHT 1106
#define IDB_BROWSE_ABOVE 1107
#define IDB_BROWSE_BAND_LEFT 1108
#define IDB_BROWSE_BELOW 1109
#define IDB_BROWSE_MINIMIZE 1110
#define IDB_BROWSE_CLOSE 1111
#define IDC_BROWSE_HAND 156
