// CDiskPaneViewContainer: the disk as a folder tree or as a list of the current folder's
// items, the folder history, the checks before every operation, the keys and the context
// menu. It draws what the data manager holds and asks the engines for everything else.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/diskdatamanager.h"
#include "model/disksearch.h"
#include "ui/diskpane.h"
#include "ui/maildlg.h"
#include "ui/paneengines.h"
#include "ui/searchresults.h"
#include "ui/smarttooltip.h"
#include "ui/panedrop.h"
#include "ui/panerules.h"
#include "ui/propertiesdlg.h"
#include "ui/sortlist.h"
#include "ui/taskmarks.h"
#include "ui/transferstatus.h"
#include "ui/window.h"

namespace kx {

class XPMenu;

// Messages between the container and the pane dialog (and kMsgHint of ui/transferstatus.h).
constexpr UINT kMsgOpeningBegan = 2524;  // the disk is being opened
constexpr UINT kMsgRootListing = 2534;   // wParam: result code; lParam: the listing
constexpr UINT kMsgFailedDownloads = 2537;  // to itself: the failed downloads are shown
constexpr UINT kMsgMarksChanged = WM_APP + 0x257;  // to itself: the task marks are drawn
constexpr UINT kIdTree = 1033;
constexpr UINT kIdItemList = 1038;
constexpr UINT kIdSearchList = 1039;

class CDiskPaneViewContainer : public Window, private SearchReceiver {
 public:
  static constexpr char kClassName[] = "KxDiskPaneContainer";

  // One record per tree node the container inserted.
  struct NodeRecord {
    // Never reused, unlike the record's address: what a search result keeps of its node.
    static inline uint64_t lastSerial = 0;
    uint64_t serial = ++lastSerial;
    DiskItem* item = nullptr;  // null for a "being refreshed" entry
    HTREEITEM node = nullptr;
    int image = 0;
    int selectedImage = 0;
    int state = 0;
    bool directory = false;
    int frame = 0;
    // An entry still to be made (no item yet): its name, the task it waits for, and whether it
    // is that task's own entry rather than a folder on its way.
    bool pending = false;
    std::string pendingName;
    const DiskTask* pendingTask = nullptr;
    bool pendingEntry = false;
  };

  CDiskPaneViewContainer();
  ~CDiskPaneViewContainer() override;

  // `commands` is the frame, asked for command states and sent the keys' commands; the
  // container owns `engines`, which it needs from the start.
  bool Create(HWND paneDialog, CKxDiskDataManager* data, IKxCore* core, CommandTarget* commands, HIMAGELIST menuIcons,
              std::unique_ptr<PaneEngines> engines);
  // Other engines from now on (a test's recorder in place of the real ones).
  void SetEngines(std::unique_ptr<PaneEngines> engines);
  PaneEngines& engines() { return *engines_; }
  const PaneEngines& engines() const { return *engines_; }

  // Opening the disk, at most once while one runs.
  void OpenDisk();
  bool busy() const { return busy_; }
  // The engine's end of the root listing: the pane dialog hears of it, and the opening ends.
  void OnRootListing(uint32_t code, const DiskListing* listing);
  // The list of sharing friends arrived (code 0) or failed.
  void OnSharingFriends(uint32_t code, const std::vector<int32_t>& uins);
  // The tree drawn anew from the data manager; the history starts over.
  void FillTree();
  // Lists one folder again; an id that is no folder of the tree is taken as a friend's number.
  bool RefreshFolder(uint32_t id);

  // The whole tree and the list drawn against the data manager: nodes whose items are gone go
  // without their items being read (they may be freed); new items get nodes and labels follow
  // the names. True when anything changed. The data manager's changes are followed folder by
  // folder as they are made; this is for a whole listing that lands.
  bool SyncTree();
  // A root listing applied and the tree drawn anew.
  void LandRootListing(const DiskListing& listing);
  // The folder's nodes and the list drawn again from the data manager (a rename that failed:
  // the typed label goes back).
  void FollowFolder(DiskItem* dir);
  // An item the data manager is about to free (a file an upload replaces): its node and row go
  // now, and it is drawn again only if it is still there at the next SyncTree or ReturnLeaving.
  void ItemLeaving(const DiskItem* item);
  // The items that were leaving and are still there are drawn again.
  void ReturnLeaving();
  // A folder's listing ended (a friend's, or one listed again): it may be listed once more.
  void FolderListed(DiskItem* dir, bool ok);
  // Label editing on the item's node, or its row when the list shows it.
  void EditLabelOf(DiskItem* item);
  // Gives the keyboard back to the tree or the list, whichever is shown.
  void FocusView();
  // An operation of the engines failed.
  void ShowFailure(const std::string& text);

  // The engines' task marks; after a change the tree's pending entries and the marks drawn follow.
  TaskMarks& marks() { return marks_; }
  void MarksChanged();
  // What a posted MarksChanged does: the pending entries' nodes follow and the marks are drawn.
  void DrawMarksNow();
  // How a node or a list row is drawn now.
  NodeMark MarkOfNode(HTREEITEM node) const;
  NodeMark MarkOfRow(int row) const;
  // The node of an entry still to be made, by its names under an existing folder; null if none.
  HTREEITEM PendingNodeOf(const DiskItem* base, const std::vector<std::string>& names) const;

  // The information card of a folder node (ui/panecard.cpp): the pointer moved onto `node` (null:
  // off any folder node) at `now`; a tick of the 50 ms timer with the node under the pointer,
  // whether the pointer is over the card, and the time. The card shows after 1500 ms on one node
  // and goes once the pointer has left both.
  static constexpr uintptr_t kHoverTimer = 5;
  static constexpr uint32_t kHoverMs = 1500;
  void HoverAt(HTREEITEM node, uint32_t now);
  void HoverTick(HTREEITEM under, bool overCard, uint32_t now);
  CSmartToolTip& infoCard() { return card_; }
  // While folders are being listed their waiting entries turn through three frames, one per
  // tick of timer 6.
  static constexpr uintptr_t kRefreshTimer = 6;
  void RefreshTick();
  bool refreshAnimating() const { return refreshAnimating_; }
  int refreshFrame() const { return refreshFrame_; }
  HTREEITEM cardNode() const { return cardNode_; }

  // The frame's commands, found enabled by the frame.
  void RunCommand(UINT id);
  PaneSelection Selection() const;
  // Keys pre-translated for the pane; true when one was used.
  bool PreTranslate(const MSG& msg);
  void LayOut(const RECT& area);

  // Navigation.
  void SetViewMode(int mode);
  int viewMode() const { return viewMode_; }
  // Selects a node the way a click does: it is recorded in the history.
  void UserSelect(HTREEITEM node);
  const NavigationHistory& history() const { return history_; }
  HTREEITEM NodeOf(const DiskItem* item) const;
  DiskItem* ItemOf(HTREEITEM node) const;
  // The folder whose items the list shows (the selected folder, or the selected file's).
  DiskItem* CurrentFolder() const;
  // "我的网络硬盘:\我的文档\": the names on the way to the current folder.
  std::string AddressText() const;
  // Goes to the folder named by an address; false when there is none.
  bool GoToAddress(const std::string& address);

  // What the properties dialog shows of these items.
  ItemInfo Describe(const std::vector<DiskItem*>& items) const;
  // What it shows of an entry still to be made (a node without an item); empty for any other node.
  ItemInfo DescribePending(HTREEITEM node) const;
  // Drag and drop on the tree and the list.
  PaneDrop* drop() { return drop_.get(); }
  // The item a row of the item list shows (the list keeps no data of its own); null outside it.
  DiskItem* ListRow(int index) const;
  // Ctrl+X and Ctrl+C: the selected items wait for a paste (own items are moved, a friend's
  // copied); false when the selection cannot be held so.
  bool HoldSelection(bool cut);
  // The properties dialogs open now, oldest first.
  const std::vector<CPropertiesDlg*>& propertiesDialogs() const { return properties_; }

  // The context menu as it would open now.
  void BuildContextMenu(XPMenu& menu);
  void ShowContextMenu(POINT screen);

  HWND tree() const { return tree_; }
  HWND itemList() const { return list_.hwnd(); }
  HWND searchList() const { return search_; }
  // The items the list shows, in order.
  std::vector<DiskItem*> ListItems() const;
  std::vector<DiskItem*> SelectedItems() const;
  // The hint the container last sent ("" after clearing).
  const std::string& hint() const { return hint_; }

  // --- The disk search (ui/panesearch.cpp)
  // The search command: shows the bar, or ends the search view (asking first while a search
  // runs); false when the user declined to end it.
  bool SearchCommand();
  // WM_SEARCH_START and WM_SEARCH_STOP of the bar, through the pane dialog.
  void StartSearch(const SearchRequest& request);
  void StopSearch();
  bool searchBarShown() const { return searchBarShown_; }
  bool ResultsShown() const { return shownBefore_ != ShownBefore::kNone; }
  bool Searching() const { return runner_ && runner_->search(); }
  CSearchResultList& results() { return results_; }
  // The result rows' items that are still in the tree.
  std::vector<DiskItem*> ResultItems(const std::vector<int>& rows) const;

  // Message boxes (text, title, MB_ flags) return the button; tests answer them.
  std::function<int(const std::string& text, const std::string& title, UINT flags)> messageBox;
  // Runs the mail dialog (modal unless a test drives it) and returns its result.
  std::function<INT_PTR(CMailSendDlg& dialog, HWND owner)> runMailDialog;
  // The frame's request processing, run when the sharing friends have arrived; true when it
  // found something to do.
  std::function<bool()> processRequests;
  // The folder shown changed: the pane dialog brings its address box up to date.
  std::function<void()> folderShown;

 protected:
  bool OnCreate(const CREATESTRUCTA& create) override;
  bool OnNotify(NMHDR* header, LRESULT* result) override;
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  HTREEITEM InsertNode(HTREEITEM parent, DiskItem* item, HTREEITEM after = TVI_LAST);
  void InsertChildren(HTREEITEM node, DiskItem* dir);
  void InsertPlaceholder(HTREEITEM node);
  void RemoveChildren(HTREEITEM node);
  void ListFriendFolder(HTREEITEM node);
  bool IsOwnUnfinished(const DiskItem* item) const;
  void ForgetRecords(HTREEITEM node);
  bool SyncChildren(HTREEITEM node, DiskItem* dir);
  void OnDiskChange(const DiskChange& change);
  // Each folder's nodes against the data manager (from its nearest drawn folder), then the
  // list and the counts when anything changed.
  void FollowFolders(std::initializer_list<DiskItem*> dirs);
  void RecountUnfinished();
  bool SyncNodes();
  bool SyncPending();
  void CountPendingUnder(HTREEITEM node, int* files, int* dirs) const;
  void ShowPendingProperties();
  void ShowCard(HTREEITEM node);
  void StartRefreshAnimation();
  bool Listing(HTREEITEM node) const;
  void HideCard();
  void ForgetHover(HTREEITEM node);
  static LRESULT CALLBACK TreeHover(HWND tree, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR self);
  HTREEITEM InsertPending(HTREEITEM parent, const PendingNode& entry);
  bool DrawMarks(NMCUSTOMDRAW* draw, bool tree, LRESULT* result);
  void RedrawAnimated(bool upload);
  void OnSelectionChanged(HTREEITEM node, bool byUser);
  void RefillList();
  void SetListRows(const std::vector<DiskItem*>& selected);
  std::vector<DiskItem*> SelectedListItems() const;
  void ListDisplayInfo(NMLVDISPINFOA* info) const;
  void SortListRows(int column, bool ascending);
  int FindListRow(const NMLVFINDITEMA& find) const;
  void ShowNodeHint(const DiskItem* item);
  void ShowSelectionHint();
  void ShowHintText(const std::string& text);
  void UpdateListHint();
  bool Enabled(UINT id);
  void Send(UINT id);
  void EndLabelEditing();
  bool Editing() const;
  int Ask(const std::string& text, UINT flags, bool error = false);

  void Back();
  void Forward();
  void Up();
  void NewFolder();
  void StartRename();
  void Delete();
  // `shareTab`: open on the share page (the share command).
  void ShowProperties(bool shareTab = false);
  void SetShare(const ShareSite& before, const std::vector<uint32_t>& list);
  // The selection's files mailed through the mail dialog.
  void MailSelection();
  void OpenItem(DiskItem* item);
  void Hold(bool cut);
  void Paste();
  // The shell's files on the clipboard; none when they include the drag placeholder.
  std::vector<std::string> ShellFiles() const;
  // The held items still on the disk; none once the system's clipboard changed.
  std::vector<DiskItem*> HeldItems() const;
  void ApplyProperties(const std::string& path, const std::string& name, const std::string& remark);
  LRESULT BeginLabelEdit(DiskItem* item);
  LRESULT EndLabelEdit(DiskItem* item, const char* typed);
  bool EndRename(DiskItem* item, const char* typed);
  DeleteCandidate CandidateOf(DiskItem* item) const;
  std::vector<std::string> PathsOf(const std::vector<DiskItem*>& items) const;

  // The disk search (ui/panesearch.cpp).
  enum class ShownBefore { kNone, kTree, kList };
  bool SearchSnapshot(int32_t owner, std::vector<SearchEntry>* walk) override;
  void SearchFound(std::vector<SearchEntry>& hits, int count) override;
  void SearchFinished() override;
  bool CreateSearchList();
  void SearchInterrupted();
  void ResultClicked(int row);
  void ResultDoubleClicked(int row);
  void ResultsMenu();
  NodeRecord* LiveRecord(uintptr_t token) const;
  std::unique_ptr<DiskSearchRunner> runner_;
  CSearchResultList results_;
  ShownBefore shownBefore_ = ShownBefore::kNone;
  bool searchBarShown_ = false;

  CKxDiskDataManager* data_ = nullptr;
  IKxCore* core_ = nullptr;
  CommandTarget* commands_ = nullptr;
  HIMAGELIST menuIcons_ = nullptr;
  std::unique_ptr<PaneEngines> engines_;
  std::vector<std::unique_ptr<NodeRecord>> records_;
  // The animations run on this window's timers.
  class Timers final : public MarkTimers {
   public:
    explicit Timers(CDiskPaneViewContainer* owner) : owner_(owner) {}
    void SetTimer(uintptr_t id, uint32_t ms) override;
    void KillTimer(uintptr_t id) override;

   private:
    CDiskPaneViewContainer* owner_;
  };
  Timers timers_{this};
  TaskMarks marks_{&timers_};
  bool marksPosted_ = false;
  CSmartToolTip card_;
  HTREEITEM hoverNode_ = nullptr;
  uint32_t hoverSince_ = 0;
  HTREEITEM cardNode_ = nullptr;
  bool refreshAnimating_ = false;
  bool inRefreshTick_ = false;
  int refreshFrame_ = 0;
  NavigationHistory history_;
  HWND tree_ = nullptr;
  SortListCtrl list_;
  // The list's rows (the list is owner data), and the labels of renames not yet applied.
  std::vector<DiskItem*> listRows_;
  std::unordered_map<const DiskItem*, std::string> listLabels_;
  bool listFilling_ = false;
  HWND search_ = nullptr;
  bool busy_ = false;
  bool friendsArrived_ = false;
  int friendRetries_ = 0;
  int unfinishedFiles_ = 0;  // unfinished uploads of the own disk the tree shows
  int viewMode_ = 1;
  bool userSelecting_ = false;
  DiskItem* renaming_ = nullptr;  // the item whose label is being edited
  bool filling_ = false;
  std::vector<const DiskItem*> leaving_;  // not to be drawn; never read
  std::vector<uint32_t> leavingFolders_;  // the folders they were in, by id
  int ownChanges_ = 0;                    // changes of the data manager the pane draws itself
  std::string hint_;
  std::vector<CPropertiesDlg*> properties_;
  FaceImages faces_;  // read when a share page first needs them
  // Items cut (own) or copied (a friend's) with Ctrl+X or Ctrl+C, by identity (a refresh
  // changes every path), until pasted or until the system's clipboard changes.
  struct Held {
    ItemId key;  // a file's local key, a folder's id
    bool file = false;
  };
  std::vector<Held> held_;
  bool heldCut_ = false;
  DWORD heldClipboard_ = 0;
  // Just before the marker, so that it goes early: it holds the tree's and the list's subclass.
  std::unique_ptr<PaneDrop> drop_;
  // Last, so that the data manager's changes stop reaching the container first.
  AliveMarker alive_;
};

}  // namespace kx
