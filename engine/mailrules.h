// What the mail dialog decides without a window: the files a selection mails, the recipients
// typed into its box, the mailbox addresses and the confirmation of the recipients. Texts GBK.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/playonline.h"

namespace kx {

struct DiskItem;

// The complete files among `items`, folders adding theirs at any depth, whose unfinished task,
// if any, is a download or a remark change; each file once, in the order found; at most `limit`.
std::vector<const DiskItem*> MailAttachments(const std::vector<const DiskItem*>& items, const TaskOfItem& taskOf,
                                             size_t limit = static_cast<size_t>(-1));

// One number typed into the recipient box. A run of digits too long for a user number keeps
// its digits and never becomes a number.
struct TypedRecipient {
  uint32_t number = 0;
  std::string digits;  // without leading zeros
  bool fits = true;

  bool operator==(const TypedRecipient& o) const { return number == o.number && digits == o.digits && fits == o.fits; }
};
// Every run of digits is a number, anything else separates; repeats are dropped.
std::vector<TypedRecipient> ParseRecipients(std::string_view text);
// The numbers that fit, in order.
std::vector<uint32_t> NumbersOf(const std::vector<TypedRecipient>& typed);
// The box's text for these numbers ("%d; " each), then the digits that fit no number.
std::string RecipientBoxText(const std::vector<uint32_t>& numbers, const std::vector<TypedRecipient>& typed);

// "\"BASE64 NICKNAME\"<UIN@DOMAIN>".
std::string MailAddress(const std::string& nickname, uint32_t uin, const std::string& domain);

// The friend's nickname of a number; false when the number is no friend.
using FindFriendName = std::function<bool(uint32_t number, std::string* nickname)>;

struct RecipientCheck {
  std::string text;                // the confirmation's text
  std::vector<uint32_t> numbers;   // the recognised friends, in order
  std::string recipients;          // their addresses joined by ";"
  bool unknown = false;            // some number is no friend
};
RecipientCheck CheckRecipients(const std::vector<TypedRecipient>& typed, const FindFriendName& find,
                               const std::string& domain);

}  // namespace kx
