// What the generic fields of a DiskTask hold for each kind of task. A view holds the task and
// names its fields; the task's own fields stay the storage, so that the panes and the events
// see the same task as before. `Task` is DiskTask or const DiskTask.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/disktask.h"
#include "engine/sharerequest.h"
#include "protocol/sharerecords.h"

namespace kx {

struct DiskItem;

// TASK_UPLOAD, by path or by key.
template <typename Task>
class UploadFields {
 public:
  explicit UploadFields(Task& task) : t_(task) {}
  // text: the name of the missing folder being made.
  auto& FolderName() const { return t_.text; }
  // text: in the favorites, the address the .url file links to, sent as the entry's remark.
  auto& LinkAddress() const { return t_.text; }
  // firstNumber: the file's size, once the local file is opened (by key: the item's size).
  auto& Size() const { return t_.firstNumber; }
  // firstNumber: the parent's id while a folder is made.
  auto& FolderParent() const { return t_.firstNumber; }
  // secondNumber: the file's aux size (equal to the size for a new upload).
  auto& AuxSize() const { return t_.secondNumber; }
  // numbers: the folder the file's entry goes into, from its create on.
  bool HasEntryParent() const { return !t_.numbers.empty(); }
  uint32_t EntryParent() const { return t_.numbers.empty() ? 0 : t_.numbers.front(); }
  void SetEntryParent(uint32_t dirId) const { t_.numbers.assign(1, dirId); }

 private:
  Task& t_;
};

// TASK_DOWNLOAD.
template <typename Task>
class DownloadFields {
 public:
  explicit DownloadFields(Task& task) : t_(task) {}
  // firstNumber: the file's size.
  auto& Size() const { return t_.firstNumber; }
  // secondNumber: the item's aux size.
  auto& AuxSize() const { return t_.secondNumber; }
  // numbers: the user whose disk holds the file (a friend's for a shared file).
  uint32_t Owner() const { return t_.numbers.empty() ? 0 : t_.numbers.front(); }
  void SetOwner(uint32_t uin) const { t_.numbers.assign(1, uin); }

 private:
  Task& t_;
};

// TASK_MAKE_DIR, of the user's own or for a folder copied from a friend.
template <typename Task>
class MakeDirFields {
 public:
  explicit MakeDirFields(Task& task) : t_(task) {}
  // text: "MOVE-SHARE-D" for a folder of a copy from a friend, else empty.
  auto& CopyMarker() const { return t_.text; }
  // text2: the friend's folder being copied, as a tree path ending in "\".
  auto& CopySource() const { return t_.text2; }
  // offset: the parent's id (the target folder of a copy).
  auto& Parent() const { return t_.offset; }
  // secondNumber: the new folder's id, after success.
  auto& MadeId() const { return t_.secondNumber; }
  // context: the new folder's item, after success.
  auto& MadeItem() const { return t_.context; }

 private:
  Task& t_;
};

// TASK_DELETE.
template <typename Task>
class DeleteFields {
 public:
  explicit DeleteFields(Task& task) : t_(task) {}
  // firstNumber: the favorites flag of the request (kDeleteNoFlag or kDeleteFavorites).
  auto& Favorites() const { return t_.firstNumber; }

 private:
  Task& t_;
};

// TASK_MOVE.
template <typename Task>
class MoveFields {
 public:
  explicit MoveFields(Task& task) : t_(task) {}
  // firstNumber: the folder the item moves into.
  auto& TargetDir() const { return t_.firstNumber; }

 private:
  Task& t_;
};

// TASK_COPY_FROM_SHARE.
template <typename Task>
class CopyFields {
 public:
  explicit CopyFields(Task& task) : t_(task) {}
  // firstNumber: the own folder the copy goes into.
  auto& TargetDir() const { return t_.firstNumber; }
  // secondNumber: the friend who shares the file, once the request is sent.
  auto& Owner() const { return t_.secondNumber; }
  // text: the file's name, kept for the failure message (the item may be gone by then).
  auto& Name() const { return t_.text; }

 private:
  Task& t_;
};

// TASK_LIST_SHARED.
template <typename Task>
class FriendFolderFields {
 public:
  explicit FriendFolderFields(Task& task) : t_(task) {}
  // firstNumber: the friend whose shared folders are listed.
  auto& Friend() const { return t_.firstNumber; }

 private:
  Task& t_;
};

// TASK_GET_SHARERS.
template <typename Task>
class SharersFields {
 public:
  explicit SharersFields(Task& task) : t_(task) {}
  // numbers: the friends who share with the user, the answer.
  auto& Users() const { return t_.numbers; }

 private:
  Task& t_;
};

// TASK_GET_SHARE_USERS.
template <typename Task>
class ShareUsersFields {
 public:
  explicit ShareUsersFields(Task& task) : t_(task) {}
  // firstNumber: the folder asked about.
  auto& Folder() const { return t_.firstNumber; }
  // secondNumber: the page's window as a number, as the panes read it.
  auto& WindowNumber() const { return t_.secondNumber; }
  // context: the page's window that is answered; null once answered.
  auto& Window() const { return t_.context; }
  // offset: the message that answers the window.
  auto& Message() const { return t_.offset; }
  // numbers: the friends the folder is shared with, the answer.
  auto& Users() const { return t_.numbers; }

 private:
  Task& t_;
};

// TASK_SET_SHARE_USERS.
template <typename Task>
class SetShareFields {
 public:
  explicit SetShareFields(Task& task) : t_(task) {}
  // firstNumber: the folder whose friends change.
  auto& Folder() const { return t_.firstNumber; }
  // numbers: every friend the folder is shared with afterwards.
  auto& NewList() const { return t_.numbers; }
  // context: the task's own copy of the request, with its signature.
  const ShareRequest* Request() const { return static_cast<const ShareRequest*>(t_.context); }

 private:
  Task& t_;
};

// TASK_SEND_MAIL.
template <typename Task>
class MailFields {
 public:
  explicit MailFields(Task& task) : t_(task) {}
  // context: the task's own copy of the mail dialog's request.
  const MailRequest* Request() const { return static_cast<const MailRequest*>(t_.context); }

 private:
  Task& t_;
};

// TASK_DOWNLOAD_LINK.
template <typename Task>
class LinkFields {
 public:
  explicit LinkFields(Task& task) : t_(task) {}
  // text: the link the service gave, after success.
  auto& Link() const { return t_.text; }
  // context: the file's item, by which the panes find the task.
  auto& Item() const { return t_.context; }

 private:
  Task& t_;
};

// TASK_PLAY_ONLINE.
template <typename Task>
class PlayFields {
 public:
  explicit PlayFields(Task& task) : t_(task) {}
  // keys: the server keys of the files to play.
  auto& Keys() const { return t_.keys; }
  // text: the play list the service gave, after success.
  auto& List() const { return t_.text; }

 private:
  Task& t_;
};

// TASK_LIST_FAVORITES.
template <typename Task>
class FavoritesListFields {
 public:
  explicit FavoritesListFields(Task& task) : t_(task) {}
  // firstNumber: the user whose folder 18 is listed.
  auto& User() const { return t_.firstNumber; }

 private:
  Task& t_;
};

// TASK_ACTIVATE_PORTRAIT.
template <typename Task>
class PortraitFields {
 public:
  explicit PortraitFields(Task& task) : t_(task) {}
  // text: the portrait file's remark, the request's second text.
  auto& Remark() const { return t_.text; }
  // firstNumber: the portrait file's size, the request's value.
  auto& Size() const { return t_.firstNumber; }
  // context: the file's item, by which the panes find the task.
  auto& Item() const { return t_.context; }

 private:
  Task& t_;
};

// TASK_DISK_PASSWORD.
template <typename Task>
class PasswordFields {
 public:
  explicit PasswordFields(Task& task) : t_(task) {}
  // offset: what the change does (kPasswordChange, kPasswordRemove, or a first password).
  auto& Operation() const { return t_.offset; }

 private:
  Task& t_;
};

}  // namespace kx
