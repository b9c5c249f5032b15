/*
 * Decodes a listing body into folders and files, then finds entries in the result by id, key or
 * name. ParseListing moves one Reader cursor over the body: a folder count and its records, then a
 * file count and its records. A read that would pass the end makes the whole parse fail, and so do
 * leftover bytes. The result is built aside, so a failed parse leaves *out as it was.
 */
#include "tests/native/server/support/listing.h"

namespace kx::servertest {
namespace {

class Reader {
 public:
  // Keeps a reference, so the body must outlive the Reader.
  explicit Reader(const Bytes& b) : b_(b) {}
  bool U32(uint32_t* v) {
    if (at_ + 4 > b_.size()) return false;
    *v = GetBE32(b_, at_);
    at_ += 4;
    return true;
  }
  bool Raw(size_t n, Bytes* out) {
    if (at_ + n > b_.size()) return false;
    out->assign(b_.begin() + at_, b_.begin() + at_ + n);
    at_ += n;
    return true;
  }
  bool Short(std::string* s) {
    if (at_ + 2 > b_.size()) return false;
    // The length is big-endian: bytes 01 02 announce 258 bytes of text.
    const size_t n = (size_t{b_[at_]} << 8) | b_[at_ + 1];
    at_ += 2;
    if (at_ + n > b_.size()) return false;
    s->assign(b_.begin() + at_, b_.begin() + at_ + n);
    at_ += n;
    return true;
  }
  bool Done() const { return at_ == b_.size(); }

 private:
  const Bytes& b_;
  size_t at_ = 0;
};

}  // namespace

// The pointer leads into the vector and dies when folders is changed; null means no such id.
const ListedFolder* Listing::Folder(uint32_t id) const {
  for (const ListedFolder& f : folders) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

const ListedFile* Listing::File(const std::string& key) const {
  for (const ListedFile& f : files) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

const ListedFile* Listing::FileNamed(const std::string& name) const {
  for (const ListedFile& f : files) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

bool ParseListing(const Bytes& body, Listing* out) {
  Reader r(body);
  Listing l;
  uint32_t count = 0;
  if (!r.U32(&count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    ListedFolder f;
    if (!r.U32(&f.id) || !r.U32(&f.attributes) || !r.U32(&f.parent) || !r.U32(&f.createTime) || !r.U32(&f.modifyTime) ||
        !r.Short(&f.name)) {
      return false;
    }
    l.folders.push_back(f);
  }
  if (!r.U32(&count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    ListedFile f;
    if (!r.Raw(30, &f.field) || !r.U32(&f.attributes) || !r.U32(&f.size) || !r.U32(&f.auxSize) || !r.U32(&f.parent) ||
        !r.U32(&f.createTime) || !r.U32(&f.modifyTime) || !r.Short(&f.name) || !r.Short(&f.remark) ||
        !r.Short(&f.description)) {
      return false;
    }
    // A field without a zero byte gives a key of the full 30 bytes.
    size_t n = 0;
    while (n < 30 && f.field[n] != 0) ++n;
    f.key.assign(f.field.begin(), f.field.begin() + n);
    l.files.push_back(f);
  }
  if (!r.Done()) return false;
  *out = l;
  return true;
}

}  // namespace kx::servertest
