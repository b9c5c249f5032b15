// Ids of the search bar's template and pictures (res/search.rc).
#pragma once

#define IDD_SEARCH_BAR 323
#define IDC_SEARCH_TEXT 1511
#define IDC_SEARCH_SCOPE 1020
#define IDC_SEARCH_COUNT 1519
#define IDC_SEARCH_NEW 1518
#define IDB_SEARCH_PROGRESS 326
#define IDB_SEARCH_STRIP 329
#define IDB_STOP_STRIP 330
