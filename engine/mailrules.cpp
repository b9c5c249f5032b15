#include "engine/mailrules.h"

#include <set>

#include "engine/disktask.h"
#include "engine/messagetext.h"
#include "kx_string_ids.h"
#include "model/diskitem.h"
#include "model/filewalk.h"
#include "platform/strings.h"
#include "platform/textcodec.h"
#include "util/base64.h"

namespace kx {
namespace {

bool Mailable(const DiskItem& file, const DiskTask* task) {
  if (file.IsDirectory() || (file.attributes & ATTR_PARTIAL)) return false;
  return !task || task->type == TASK_DOWNLOAD || task->type == TASK_REMARK;
}

}  // namespace

std::vector<const DiskItem*> MailAttachments(const std::vector<const DiskItem*>& items, const TaskOfItem& taskOf,
                                             size_t limit) {
  std::vector<const DiskItem*> files;
  std::set<const DiskItem*> seen;
  ForEachFileOf(items, [&](const DiskItem& file) {
    if (files.size() >= limit) return false;
    if (Mailable(file, taskOf ? taskOf(&file) : nullptr) && seen.insert(&file).second) files.push_back(&file);
    return true;
  });
  return files;
}

std::vector<TypedRecipient> ParseRecipients(std::string_view text) {
  std::vector<TypedRecipient> out;
  size_t i = 0;
  while (i < text.size()) {
    // GBK's second bytes are never digits, so any other byte separates.
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    TypedRecipient r;
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (r.digits.empty() && text[i] == '0') continue;
      r.digits += text[i];
      if (r.fits) value = value * 10 + static_cast<uint64_t>(text[i] - '0');
      // A number that wrapped round could name someone else.
      if (value > UINT32_MAX) r.fits = false;
    }
    if (r.digits.empty()) r.digits = "0";
    r.number = r.fits ? static_cast<uint32_t>(value) : 0;
    bool repeated = false;
    for (const TypedRecipient& o : out) repeated = repeated || o.digits == r.digits;
    if (!repeated) out.push_back(std::move(r));
  }
  return out;
}

std::vector<uint32_t> NumbersOf(const std::vector<TypedRecipient>& typed) {
  std::vector<uint32_t> out;
  for (const TypedRecipient& r : typed) {
    if (r.fits) out.push_back(r.number);
  }
  return out;
}

std::string RecipientBoxText(const std::vector<uint32_t>& numbers, const std::vector<TypedRecipient>& typed) {
  std::string text;
  for (uint32_t n : numbers) text += std::to_string(n) + "; ";
  for (const TypedRecipient& r : typed) {
    if (!r.fits) text += r.digits + "; ";
  }
  return text;
}

std::string MailAddress(const std::string& nickname, uint32_t uin, const std::string& domain) {
  return "\"" + Base64Encode(nickname.data(), nickname.size()) + "\"<" + std::to_string(uin) + "@" + domain + ">";
}

RecipientCheck CheckRecipients(const std::vector<TypedRecipient>& typed, const FindFriendName& find,
                               const std::string& domain) {
  RecipientCheck check;
  check.text = Gbk("您将把邮件发送给以下好友：\n");
  int position = 0;
  for (const TypedRecipient& r : typed) {
    const std::string p = std::to_string(++position);
    std::string nickname;
    if (r.fits && find && find(r.number, &nickname)) {
      check.text += FillText("%d  %s(%d)\n", {p, nickname, r.digits});
      check.numbers.push_back(r.number);
      if (!check.recipients.empty()) check.recipients += ";";
      check.recipients += MailAddress(nickname, r.number, domain);
    } else {
      check.text += FillString(kIdsUnknownFriendLine, {p, r.digits});
      check.unknown = true;
    }
  }
  if (check.unknown) check.text += LoadKxString(kIdsUnknownFriendNotice);
  check.text += Gbk("\n按确定发送邮件给好友，按取消重新输入要发送邮件的好友。\n");
  return check;
}

}  // namespace kx
