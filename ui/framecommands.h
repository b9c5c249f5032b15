// The disk frame's commands: the buttons of both tool bars, the menu text and picture of each
// command, when it is enabled, and the items of the drop-down and chevron menus.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <vector>

#include "ui/cmdtarget.h"
#include "ui/diskpane.h"
#include "ui/toolbar.h"

namespace kx {

class XPMenu;

// Command ids (the menu and tool bar commands of the disk window).
enum : UINT {
  kCmdBack = 22793,
  kCmdForward = 22794,
  kCmdUp = 22795,
  kCmdRefresh = 22815,
  kCmdDownload = 22790,
  kCmdUploadFiles = 22820,
  kCmdUploadFolder = 22821,
  kCmdSearch = 32848,
  kCmdViewMenu = 22797,
  kCmdViewTree = 22803,
  kCmdViewLargeIcons = 22804,
  kCmdViewSmallIcons = 22805,
  kCmdViewList = 22806,
  kCmdHelpMenu = 22791,
  kCmdHelpPage = 22822,
  kCmdUpgrade = 22823,
  kCmdHomePage = 22824,
  kCmdUpperChevron = 22812,
  kCmdLowerChevron = 22826,
  kCmdPlayOnline = 22813,
  kCmdSetShare = 22819,
  kCmdProperties = 22809,
  kCmdNotepad = 32844,
  kCmdFavorites = 32850,
  kCmdMail = 22814,
  kCmdPasswordSettings = 23010,
  kCmdDownloadLink = 22767,
  kCmdPaste = 22811,
  kCmdDelete = 22796,
  kCmdRename = 22807,
  kCmdNewFolder = 22798,
  kCmdResume = 22800,
  kCmdResumeAll = 22808,
  kCmdPlayerChoice = 22818,
  kCmdUploadFavorites = 32845,
  kCmdDownloadFavorites = 32849,
  kCmdActivatePortrait = 32851,
  kCmdDownloadAlias = 1036,
  kCmdUpgradeAlias = 1001,
  kCmdAbout = 57664,  // the about dialog (100)
};

// Tool bar ids, which are also the ids of their button lists.
constexpr UINT kUpperBarId = 153;
constexpr UINT kLowerBarId = 210;

// View modes as the frame stores them.
constexpr int kViewTree = 1;
constexpr int kViewLargeIcons = 2;
constexpr int kViewSmallIcons = 3;
constexpr int kViewList = 5;
// The view mode of a view command, 0 for any other id.
int ViewModeOf(UINT id);

const std::vector<ToolButton>& UpperButtons();
const std::vector<ToolButton>& LowerButtons();

// True for the commands the frame carries out itself; the rest go to the pane.
bool IsFrameCommand(UINT id);
// True for every command of the disk window.
bool IsKnownCommand(UINT id);
// The state of a command for a pane in state `pane` and the frame's view mode. With no pane
// the pane's commands are unknown, so disabled.
CommandState CommandStateFor(UINT id, const PaneSelection* pane, int viewMode);
// The window's rule for it (every command of the window has its part, so the two agree).
CommandState CommandRuleFor(UINT id, const PaneSelection* pane, int viewMode);

// The menu text's string id of a command, 0 when it has none.
UINT MenuTextOf(UINT id);
// The tool tip of a button: the second line of its string; the search button says what a
// click does.
std::string TipFor(UINT id, bool searchBarShown);

// The drop-down menus: the four view items, the three help items.
void AddViewItems(XPMenu& menu);
void AddHelpItems(XPMenu& menu);
// What the chevron menu shows for a hidden button of either bar.
void AddChevronItems(XPMenu& menu, UINT id, HIMAGELIST images);

}  // namespace kx
