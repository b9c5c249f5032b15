// The share page (195) of a folder's properties: the friends the folder is shared with, read
// from the service through the container, chosen from the host's friends, and on the
// dialog's OK the new list when it changed.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/dialog.h"
#include "ui/friends.h"

namespace kx {

// The folder's share state and what the page asks of the pane's container.
struct ShareSite {
  uint32_t dirId = 0;
  bool shared = false;                // ATTR_SHARED
  bool listKnown = false;             // `list` holds the service's answer
  std::vector<uint32_t> list;         // the friends it is shared with
  std::vector<FriendGroup> groups;    // the host's friends, read when the dialog opens
  HIMAGELIST faces = nullptr;         // the host's friend faces, may be null
  // Queues the share-users task answering `message` to `page`; cancels it for `page`.
  std::function<void(HWND page, UINT message)> askShareUsers;
  std::function<void(HWND page)> cancelShareUsers;
};

class CSharePage : public Dialog {
 public:
  enum class Answer { kStay, kNoChange, kChange };

  CSharePage(ShareSite& site, HWND okButton);
  ~CSharePage() override;

  // Called each time the page's tab is shown or left.
  void Shown(bool shown);
  // The properties dialog's OK or Cancel: an outstanding request is cancelled first. On kChange
  // the site's list holds the new list (empty: unshare).
  Answer OnDialogOK();
  void OnDialogCancel();

  bool loaded() const { return loaded_; }
  bool requestOutstanding() const { return outstanding_; }
  // The numbers in the chosen list, in its order.
  std::vector<uint32_t> Chosen() const;
  HTREEITEM TreeNodeOf(uint32_t number) const;
  // The first friend in tree order whose number (for digits only) or nickname begins with
  // `typed`, ignoring case over the shorter length; null for an empty text or none.
  HTREEITEM FindFriend(const std::string& typed) const;

 protected:
  bool OnInit() override;
  bool OnCommand(UINT id, UINT code, HWND control) override;
  bool OnNotify(NMHDR* header, LRESULT* result) override;
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void OnOK() override {}
  void OnCancel() override {}

 private:
  void BuildTree();
  void RequestShareUsers();
  void OnShareUsers(uint32_t code, const std::vector<uint32_t>* numbers);
  void EnableControls(bool enable);
  void UpdateOk();
  const FriendEntry* FriendOf(uint32_t number) const;
  int FaceOf(uint32_t face);  // image in the page's list, added when first needed
  void AddToList(uint32_t number);
  void AddNode(HTREEITEM node);
  void SetList(const std::vector<uint32_t>& numbers);
  class FindBox;
  // The edit box's keys: Enter adds, Up and Down walk the tree. True when used.
  bool FindKey(UINT key);
  void FindChanged();
  void SetFindText(const std::string& text);
  std::vector<HTREEITEM> TreeOrder() const;

  ShareSite& site_;
  HWND ok_;
  bool loaded_ = false;
  bool outstanding_ = false;
  bool userRefresh_ = false;
  bool firstShow_ = true;
  bool shown_ = false;
  std::vector<FriendEntry> friends_;
  std::map<HTREEITEM, uint32_t> nodes_;
  HIMAGELIST images_ = nullptr;
  std::map<int, int> faceImages_;
  std::unique_ptr<FindBox> findBox_;
  bool settingFind_ = false;
};

}  // namespace kx
