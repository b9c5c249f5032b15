// Numbers of the disk window's dialog templates, controls and pictures; shared by res/ui.rc and
// the dialog classes in ui/.
#pragma once

// Replace confirmation.
#define IDD_REPLACE_CONFIRM 139
#define IDC_REPLACE_PICTURE 1201
#define IDC_REPLACE_TOPLINE 1202
#define IDC_REPLACE_LABEL_FROM 1203
#define IDC_REPLACE_ICON_FROM 1204
#define IDC_REPLACE_TEXT_FROM 1205
#define IDC_REPLACE_LABEL_TO 1206
#define IDC_REPLACE_ICON_TO 1207
#define IDC_REPLACE_TEXT_TO 1208
#define IDC_REPLACE_YES 1
#define IDC_REPLACE_ALL 1209
#define IDC_REPLACE_NO 1210
#define IDC_REPLACE_CANCEL 1213
#define IDB_REPLACE_PICTURE 1086

// Upgrade notice.
#define IDD_UPGRADE_TIP 187
#define IDC_TIP_LINE1 1102
#define IDC_TIP_LINK 1103
#define IDC_TIP_LINE2 1104
#define IDC_TIP_LINE3 1105
#define IDB_UPGRADE_TIP 1116

// Directory chooser.
#define IDD_SELECT_DIR 185
#define IDC_SELECT_DIR_TREE 1085
#define IDC_SELECT_DIR_HEADING 1087

// Failed downloads.
#define IDD_DOWNLOAD_ERROR 194
#define IDC_DOWNLOAD_ERROR_PICTURE 1211
#define IDC_DOWNLOAD_ERROR_LIST 109
#define IDC_DOWNLOAD_ERROR_RESUME 1
#define IDC_DOWNLOAD_ERROR_CLOSE 2
#define IDB_DOWNLOAD_ERROR 1120

// Disk password entry at log-in.
#define IDD_DISK_PASSWORD 232
#define IDC_DISK_PASSWORD_EDIT 1425
#define IDC_DISK_PASSWORD_FIND 1438
#define IDC_DISK_PASSWORD_PROMPT 1212

// Properties: the dialog, the general page of one item, the page of several.
#define IDD_PROPERTIES 164
#define IDC_PROP_TAB 1066
#define IDC_PROP_OK 1073
#define IDC_PROP_CANCEL 1323
#define IDD_PROPERTIES_GENERAL 165
#define IDC_PROP_ICON 1067
#define IDC_PROP_NAME 1308
#define IDC_PROP_TYPE_LABEL 1075
#define IDC_PROP_TYPE 1069
#define IDC_PROP_REMARK 1074
#define IDC_PROP_LOCATION 1068
#define IDC_PROP_SIZE 1071
#define IDC_PROP_CONTENTS 1076
#define IDC_PROP_CREATED 1072
#define IDC_PROP_MODIFIED 1073
#define IDC_PROP_CONTENTS_LABEL 1077
#define IDC_PROP_LOCATION_LABEL 1078
#define IDC_PROP_SIZE_LABEL 1079
#define IDD_PROPERTIES_MULTI 166
#define IDC_MULTI_LOCATION 1070
#define IDC_MULTI_SIZE 1072
#define IDC_MULTI_CONTENTS 1309

// The modeless warning.
#define IDD_WARNING 333
#define IDC_WARNING_TEXT 1532
#define IDC_WARNING_CLOSE 1426

// The disk password's settings: set or change, or remove.
#define IDD_PASSWORD_SETTINGS 233
#define IDC_PASSWORD_SET 1431
#define IDC_PASSWORD_UNSET 1432
#define IDC_PASSWORD_OLD 1427
#define IDC_PASSWORD_NEW 1428
#define IDC_PASSWORD_AGAIN 1429
#define IDC_PASSWORD_REMOVE 1436
#define IDC_PASSWORD_OK 1426

// Caption strip of the disk frame.
#define IDD_CAPTION_STRIP 160
#define IDC_CAPTION_DISK 1610
#define IDC_CAPTION_ASSISTANT 1611

// Tool bar pictures: strips of 16 x 16 images (magenta is transparent), with the alternate
// edition's numbers.
#define IDB_UPPER 1058
#define IDB_UPPER_HOT 1087
#define IDB_UPPER_ALT 8000
#define IDB_UPPER_HOT_ALT 8001
#define IDB_LOWER 212
#define IDB_LOWER_HOT 213
#define IDB_LOWER_ALT 8007
#define IDB_LOWER_HOT_ALT 8009
#define IDB_UPGRADE_LABEL 1118
#define IDB_UPGRADE_LABEL_ALT 8006
// The context menu's new-folder and delete pictures.
#define IDB_MENU_ICONS 327
#define IDB_MENU_ICONS_HOT 328

// Transfer status panel: the panel, its upload and download rows and its space row.
#define IDD_STATUS_PANEL 158
#define IDD_STATUS_ROW 157
#define IDC_ROW_TEXT 1041
#define IDC_ROW_ICON 1042
#define IDC_ROW_STOP 1321
#define IDC_ROW_STOP_ALL 1040
#define IDD_SPACE_ROW 155
#define IDC_SPACE_TEXT 1051

// The about dialog.
#define IDD_ABOUT 100
#define IDC_ABOUT_NAME 1620
#define IDC_ABOUT_MAKER 1621
#define IDC_ABOUT_LINK 1622

// The download-link dialog: the link in a read-only rich-edit box, copy, open and close.
#define IDD_DOWNLOAD_LINK 285
#define IDC_LINK_TEXT 285
#define IDC_LINK_OPEN 1502
#define IDC_LINK_COPY 1504
#define IDC_LINK_EXIT 1426

// The online-play program chooser.
#define IDD_SELECT_PLAYER 193
#define IDC_PLAYER_PATH 1312
#define IDC_PLAYER_NO_ASK 1223
#define IDC_PLAYER_BROWSE 1313
#define IDC_PLAYER_LABEL 1314
// The friend picker.
#define IDD_FRIEND_PICKER 205
#define IDC_FRIEND_TREE 1416
// The share page of the properties dialog.
#define IDD_SHARE_PAGE 195
#define IDC_SHARE_LIST 110
#define IDC_SHARE_ON 1227
#define IDC_SHARE_TREE 1228
#define IDC_SHARE_FIND 1229
#define IDC_SHARE_REFRESH 1230
#define IDC_SHARE_ADD 1318
#define IDC_SHARE_ADD_ALL 1325
#define IDC_SHARE_REMOVE 1333
#define IDC_SHARE_REMOVE_ALL 1329
#define WM_SHARE_USERS_RESULT 2333
// The mail dialog; 1098, 1020 and 1316 are in the template, hidden, and take no part.
#define IDD_MAIL_SEND 191
#define IDC_MAIL_FILES 1099
#define IDC_MAIL_RECIPIENTS 1094
#define IDC_MAIL_MESSAGE 1096
#define IDC_MAIL_PICK 1414
#define IDC_MAIL_HIDDEN_LIST 1098
#define IDC_MAIL_HIDDEN_COMBO 1020
#define IDC_MAIL_HIDDEN_ALL 1316
