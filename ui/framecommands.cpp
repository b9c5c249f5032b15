/*
 * Decides which disk-window commands exist, which are enabled or checked, and how they appear on
 * tool bars and in menus. The menu text table doubles as the main list of known commands, with a
 * short extra list for those without text. CommandRuleFor settles frame commands, view modes and
 * the player choice first, and leaves the rest to PaneEnabled. The menu builders draw their texts
 * from the same table and their pictures from the button lists.
 */
#include "ui/framecommands.h"

#include "kx_string_ids.h"
#include "platform/strings.h"
#include "ui/xpmenu.h"

namespace kx {

namespace {

struct MenuText {
  UINT id;
  UINT text;
};

// An entry here also makes its id known to IsKnownCommand. A new pane command needs a case in
// PaneEnabled too, or it stays disabled.
const MenuText kMenuTexts[] = {
    {kCmdBack, kIdsMenuBack},
    {kCmdForward, kIdsMenuForward},
    {kCmdUp, kIdsMenuUp},
    {kCmdRefresh, kIdsMenuRefresh},
    {kCmdDownload, kIdsMenuDownload},
    {kCmdUploadFiles, kIdsMenuUploadFiles},
    {kCmdUploadFolder, kIdsMenuUploadFolder},
    {kCmdSearch, kIdsMenuSearch},
    {kCmdViewMenu, kIdsMenuView},
    {kCmdViewTree, kIdsMenuViewTree},
    {kCmdViewLargeIcons, kIdsMenuViewLargeIcons},
    {kCmdViewSmallIcons, kIdsMenuViewSmallIcons},
    {kCmdViewList, kIdsMenuViewList},
    {kCmdHelpMenu, kIdsMenuHelp},
    {kCmdHelpPage, kIdsMenuHelp},
    {kCmdUpgrade, kIdsMenuUpgrade},
    {kCmdHomePage, kIdsMenuHomePage},
    {kCmdPlayOnline, kIdsMenuPlayOnline},
    {kCmdSetShare, kIdsMenuSetShare},
    {kCmdProperties, kIdsMenuProperties},
    {kCmdNotepad, kIdsMenuNotepad},
    {kCmdFavorites, kIdsMenuFavorites},
    {kCmdMail, kIdsMenuMail},
    {kCmdPasswordSettings, kIdsMenuPasswordSettings},
    {kCmdDownloadLink, kIdsMenuDownloadLink},
    {kCmdPaste, kIdsMenuPaste},
    {kCmdDelete, kIdsMenuDelete},
    {kCmdRename, kIdsMenuRename},
    {kCmdNewFolder, kIdsMenuNewFolder},
    {kCmdResume, kIdsMenuResume},
    {kCmdResumeAll, kIdsMenuResumeAll},
    {kCmdUploadFavorites, kIdsMenuUploadFavorites},
    {kCmdDownloadFavorites, kIdsMenuDownloadFavorites},
    {kCmdActivatePortrait, kIdsMenuActivatePortrait},
};

// Commands without a menu text of their own that the disk window still knows.
const UINT kOtherCommands[] = {kCmdUpperChevron, kCmdLowerChevron, kCmdPlayerChoice, kCmdDownloadAlias,
                               kCmdUpgradeAlias, kCmdAbout};

bool OnOwnDisk(PaneFolder f) {
  return f == PaneFolder::Own || f == PaneFolder::Favorites || f == PaneFolder::Notepad || f == PaneFolder::Portrait;
}

// The pane's rules; `p` is never busy here.
bool PaneEnabled(UINT id, const PaneSelection& p) {
  const int onDisk = p.files + p.folders;
  switch (id) {
    case kCmdBack:
      // While search results are shown, Back is enabled whatever the history position, and Forward
      // and Up are disabled.
      return p.searchResults || p.historyIndex > 0;
    case kCmdForward:
      // With 3 history entries, index 1 allows Forward and index 2, the last, does not.
      return !p.searchResults && p.historyIndex < p.historyCount - 1;
    case kCmdUp:
      return !p.searchResults && p.selectedHasParent;
    case kCmdRefresh:
      return p.enginesIdle;
    case kCmdDownload:
    case kCmdDownloadAlias:
      return onDisk > 0 && p.pending == 0;
    case kCmdUploadFiles:
    case kCmdUploadFolder:
    case kCmdNewFolder:
      return OnOwnDisk(p.folder) && !p.searchResults;
    case kCmdSearch:
    case kCmdNotepad:
    case kCmdPasswordSettings:
      return p.ownRootHasSubfolders;
    case kCmdPlayOnline:
      return p.playable && p.pending == 0;
    case kCmdDownloadLink:
      return p.files == 1 && p.folders == 0 && p.pending == 0;
    case kCmdSetShare:
      // Exactly one folder, with nothing else selected, that is not a fixed one and lies in the
      // Own folder; the other kinds accepted by OnOwnDisk do not qualify.
      return p.folders == 1 && p.files == 0 && p.pending == 0 && p.fixedFolders == 0 && p.folder == PaneFolder::Own;
    case kCmdProperties:
      // One item in total, of either sort: one pending item alone qualifies, one file plus one
      // pending item makes 2 and does not.
      return onDisk + p.pending == 1;
    case kCmdMail:
      return p.mailable && p.pending == 0;
    case kCmdPaste:
      return p.canPaste && OnOwnDisk(p.folder);
    case kCmdDelete:
      // A single fixed folder in the selection blocks deleting the whole selection.
      return p.Items() > 0 && p.fixedFolders == 0 && OnOwnDisk(p.folder);
    case kCmdRename:
      return p.Items() == 1 && p.pending == 0 && p.fixedFolders == 0 && OnOwnDisk(p.folder);
    case kCmdResume:
      return p.unfinished > 0;
    case kCmdResumeAll:
      return p.anyUnfinished;
    case kCmdUploadFavorites:
    case kCmdDownloadFavorites:
      return p.folder == PaneFolder::Favorites;
    case kCmdActivatePortrait:
      return p.folder == PaneFolder::Portrait && p.files == 1 && p.folders == 0;
    default:
      return false;
  }
}

// The result -1 means either that the id is not in this list or that its button has no picture, as
// with the chevrons.
int ImageOf(const std::vector<ToolButton>& buttons, UINT id) {
  for (const ToolButton& b : buttons) {
    if (b.id == id) return b.image;
  }
  return -1;
}

}  // namespace

int ViewModeOf(UINT id) {
  switch (id) {
    case kCmdViewTree:
      return kViewTree;
    case kCmdViewLargeIcons:
      return kViewLargeIcons;
    case kCmdViewSmallIcons:
      return kViewSmallIcons;
    case kCmdViewList:
      return kViewList;
    default:
      return 0;
  }
}

// The second value is the picture's index within this bar's own image list; both bars count from
// 0. Entries with id 0 stand for no command.
const std::vector<ToolButton>& UpperButtons() {
  static const std::vector<ToolButton> buttons = {
      {kCmdBack, 0},    {kCmdForward, 1},  {kCmdUp, 2},          {0, 0},
      {kCmdRefresh, 3}, {kCmdDownload, 4}, {kCmdUploadFiles, 5}, {kCmdSearch, 6},
      {0, 0},           {kCmdViewMenu, 7}, {kCmdHelpMenu, 8},    {kCmdUpperChevron, -1}};
  return buttons;
}

const std::vector<ToolButton>& LowerButtons() {
  static const std::vector<ToolButton> buttons = {{kCmdPlayOnline, 0},   {kCmdSetShare, 1}, {kCmdNotepad, 2},
                                                  {kCmdFavorites, 3},    {kCmdMail, 4},     {kCmdPasswordSettings, 5},
                                                  {kCmdLowerChevron, -1}};
  return buttons;
}

// These are known even without a pane, because CommandRuleFor answers for them before it looks for
// one.
bool IsFrameCommand(UINT id) {
  switch (id) {
    case kCmdViewMenu:
    case kCmdHelpMenu:
    case kCmdHelpPage:
    case kCmdUpgrade:
    case kCmdUpgradeAlias:
    case kCmdHomePage:
    case kCmdAbout:
    case kCmdUpperChevron:
    case kCmdLowerChevron:
    case kCmdFavorites:
      return true;
    default:
      return false;
  }
}

bool IsKnownCommand(UINT id) {
  if (MenuTextOf(id) != 0) return true;
  for (UINT other : kOtherCommands) {
    if (other == id) return true;
  }
  return false;
}

CommandState CommandStateFor(UINT id, const PaneSelection* pane, int viewMode) {
  return CommandRuleFor(id, pane, viewMode);
}

CommandState CommandRuleFor(UINT id, const PaneSelection* pane, int viewMode) {
  CommandState state;
  state.id = id;
  // An unknown id gets a default state with nothing but its id filled in.
  if (!IsKnownCommand(id)) return state;
  const bool busy = pane && pane->busy;
  if (IsFrameCommand(id)) {
    state.known = true;
    // The help and view menus stay open to a busy pane; the favorites organiser does not.
    state.enabled = id != kCmdFavorites || !busy;
    return state;
  }
  // From here on the rules read the pane, so this check must come before them.
  if (!pane) return state;
  state.known = true;
  // View modes start at 1, which lets 0 mean "not a view command". They are barred by search
  // results but not by a busy pane.
  if (const int mode = ViewModeOf(id)) {
    state.enabled = !pane->searchResults;
    state.checked = mode == viewMode;
    return state;
  }
  // Stays available while the pane is busy, so it is settled before the busy test below.
  if (id == kCmdPlayerChoice) {
    state.enabled = true;
    return state;
  }
  state.enabled = !busy && PaneEnabled(id, *pane);
  // The check mark follows the search bar alone, so Search can be checked while it is disabled.
  state.checked = id == kCmdSearch && pane->searchBar;
  return state;
}

UINT MenuTextOf(UINT id) {
  for (const MenuText& m : kMenuTexts) {
    if (m.id == id) return m.text;
  }
  return 0;
}

std::string TipFor(UINT id, bool searchBarShown) {
  // This tip depends on the search bar's state, so it cannot come from the button's fixed string.
  if (id == kCmdSearch) return LoadKxString(searchBarShown ? kIdsSearchEnd : kIdsSearchDisk);
  return ToolBar::TipOf(id);
}

void AddViewItems(XPMenu& menu) {
  // The order of this list is the order of the menu.
  for (UINT id : {kCmdViewTree, kCmdViewLargeIcons, kCmdViewSmallIcons, kCmdViewList}) {
    menu.AppendItem(id, LoadKxString(MenuTextOf(id)));
  }
}

void AddHelpItems(XPMenu& menu) {
  for (UINT id : {kCmdHelpPage, kCmdUpgrade, kCmdHomePage}) menu.AppendItem(id, LoadKxString(MenuTextOf(id)));
}

// Adds the entries for one button. The view and help buttons open menus of their own, so their
// items go straight into this menu instead of a single entry.
void AddChevronItems(XPMenu& menu, UINT id, HIMAGELIST images) {
  switch (id) {
    case kCmdViewMenu:
      AddViewItems(menu);
      return;
    case kCmdHelpMenu:
      AddHelpItems(menu);
      return;
    case kCmdUploadFiles:
      // The button uploads files; its menu entry is named for uploading in general.
      menu.AppendItem(id, LoadKxString(kIdsUpload), images, ImageOf(UpperButtons(), id));
      return;
    default:
      break;
  }
  const UINT text = MenuTextOf(id);
  // The chevrons and the id 0 entries have no text and add nothing.
  if (text == 0) return;
  int image = ImageOf(UpperButtons(), id);
  // For kCmdMail the upper list gives -1 and the lower one 4. Index 4 in the upper list is the
  // download picture, so `images` must belong to the bar that holds the button.
  if (image < 0) image = ImageOf(LowerButtons(), id);
  menu.AppendItem(id, LoadKxString(text), images, image);
}

}  // namespace kx
