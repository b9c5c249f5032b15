// What the disk frame knows of its panes: a snapshot of where the user is and what is
// selected, from which the frame decides every command's state, and the operations it hands
// them. The pane dialog (ui/panedialog.h) fills it.
#pragma once

#include <windows.h>

#include <cstdint>

namespace kx {

// Where the current folder lies; the own disk's special folders have rules of their own.
enum class PaneFolder { None, Own, Favorites, Notepad, Portrait, Shared };

struct PaneSelection {
  // The pane as a whole.
  bool busy = false;                  // the disk is being opened or refreshed
  bool enginesIdle = true;            // no engine of the pane runs a task
  bool searchResults = false;         // the search results list is shown
  bool searchBar = false;             // the search bar is shown
  bool ownRootHasSubfolders = false;  // filled by the frame from its data manager
  // Navigation.
  int historyIndex = 0;
  int historyCount = 0;
  bool selectedHasParent = false;  // the selected tree node
  PaneFolder folder = PaneFolder::None;
  // The selected items.
  int files = 0;               // files on the disk
  int folders = 0;             // folders on the disk
  int fixedFolders = 0;        // of those, roots and system folders, which keep their names
  int pending = 0;             // local items not yet on the disk
  int unfinished = 0;          // files whose upload is unfinished
  bool anyUnfinished = false;  // some upload anywhere can be resumed
  bool canPaste = false;       // the clipboard holds items for the disk
  bool playable = false;       // the selection holds a file that plays online
  bool mailable = false;       // the selection holds a file that may be mailed

  int Items() const { return files + folders + pending; }
};

class DiskPane {
 public:
  virtual ~DiskPane() = default;
  virtual PaneSelection Selection() const = 0;
  // True while the pane's own engine opens the root or lists the sharing users.
  virtual bool OpeningRoot() const = 0;
  // Opens the disk (at most once while an opening runs).
  virtual void OpenDisk() = 0;
  // Lists a folder of the tree again, or adds and lists the folders a friend with this user
  // number shares; false when the pane cannot yet (the id then waits).
  virtual bool RefreshFolder(uint32_t id) = 0;
  // Carries out a pane command the frame found enabled.
  virtual void RunCommand(UINT id) = 0;
  // A text for the hint line; null clears it.
  virtual void ShowHint(const char* text) = 0;
  // Places the pane's children after the frame moved the pane.
  virtual void LayOut() = 0;
  // A message before it is dispatched: the pane's keys. True when the pane used it.
  virtual bool PreTranslate(MSG* /*msg*/) { return false; }
};

}  // namespace kx
